// The root of everything persisted: entries, activity log, settings, workspaces and the
// part of the interface state that survives a restart.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/entry.hpp"
#include "model/settings.hpp"
#include "model/workspace.hpp"

namespace calv {

struct LogLine {
  std::int64_t time = 0;  // Unix seconds
  std::string text;
  bool ai = false;  // written while the AI control drove the program

  bool operator==(const LogLine&) const = default;
};

// The sets and maps are ordered so that the same data always serialises to the same bytes.
struct UiState {
  std::set<std::uint64_t> expanded;
  std::optional<std::uint64_t> selected;
  std::uint8_t nav = 0;
  bool hide_nav = false;
  std::uint8_t ribbon = 0;
  std::optional<EntryKind> quick_kind;
  std::map<std::string, std::string> import_paths;
  std::string transfer_path;
  std::map<std::uint64_t, std::string> sftp_dirs;

  bool operator==(const UiState&) const = default;
};

// How far alloc_entry_id has read the list of entries: none of the first `scanned` entries
// carries an id above `next_id`. The program never changes the id of an entry in the list and
// appends new entries at its end, so each call reads only what was appended since the last
// one. A cache, not data: it is never written, and equal data sets compare equal whatever it
// holds.
struct EntryIdMark {
  std::size_t scanned = 0;
  friend bool operator==(const EntryIdMark&, const EntryIdMark&) noexcept { return true; }
};

struct Data {
  std::vector<Entry> entries;
  std::uint64_t next_id = 0;
  std::vector<LogLine> log;
  Settings settings;
  std::vector<Workspace> workspaces;
  std::optional<Workspace> last_session;
  UiState ui;
  EntryIdMark id_mark;

  bool operator==(const Data&) const = default;
};

// The first entry with `id`, or null: a scan of the list, for code that holds no index
// (the App looks entries up through its own).
inline const Entry* find_entry(const Data& data, std::uint64_t id) {
  for (const Entry& e : data.entries)
    if (e.id == id) return &e;
  return nullptr;
}
inline Entry* find_entry(Data& data, std::uint64_t id) {
  return const_cast<Entry*>(find_entry(static_cast<const Data&>(data), id));
}

}  // namespace calv
