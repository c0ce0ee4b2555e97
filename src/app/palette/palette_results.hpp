// The command palette's results: the four sources (open sessions, saved workspaces, entries,
// the commands the command table lists for the palette) scored against the query, ordered and
// cut to 40, and the selection moved by the arrow keys. The entries, the largest source by
// far, have their search texts folded once per change of the data and are scored once per
// change of the query; the few sessions, workspaces and commands are scored every frame.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "model/data.hpp"
#include "model/tree_ops.hpp"

namespace calv {

// What a chosen row does.
enum class PaletteKind : std::uint8_t { Entry = 0, Session = 1, Workspace = 2, Command = 3 };

struct PaletteItem {
  std::string label;
  std::string detail;
  PaletteKind kind = PaletteKind::Entry;
  std::uint64_t target = 0;  // entry id, session id or workspace index
  Command command = Command::NewEntry;  // the command of a command row
  std::int32_t score = 0;
  std::uint8_t icon_kind = 255;  // an EntryKind, or 255 when `glyph` is drawn
  std::string_view glyph;
};

// An open session as the palette lists it.
struct PaletteSession {
  std::uint64_t id = 0;
  std::string_view name;
  std::string status;
  EntryKind kind = EntryKind::Ssh;
};

inline constexpr std::size_t kPaletteMaxResults = 40;

// The results for `query` (trimmed here), best first, at most 40.
std::vector<PaletteItem> build_palette_results(std::string_view query, std::span<const PaletteSession> sessions,
                                               const Data& data);

// The same results, kept between frames: the entries are folded again only when `version`
// (a number that changes with every change of the entries) or the list's storage differs, and
// scored again only when, besides, the query changed. A query that extends the last one
// scores only the entries the last one could still match.
class PaletteSearch {
 public:
  // `index`, when given, is an index of `data`'s entries for their folder paths.
  std::vector<PaletteItem> results(std::string_view query, std::span<const PaletteSession> sessions, const Data& data,
                                   std::uint64_t version, const EntryIndex* index = nullptr);
  // Drops what was kept (the palette closed).
  void clear();

 private:
  struct EntryHit {
    std::int32_t score;
    std::uint32_t index;  // in the list of entries
  };
  void fold_entries(const Data& data);
  void score_entries(const Data& data);

  bool folded_ = false;
  std::uint64_t version_ = 0;
  const Entry* first_ = nullptr;
  std::size_t count_ = 0;
  // The folded search texts of the entries the palette lists, one after another.
  std::u32string texts_;
  std::vector<std::uint32_t> text_entry_;  // per text, its entry's place in the list
  std::vector<std::uint32_t> text_start_;  // per text, its start in texts_; one more at the end
  // The last query scored, the texts it is a subsequence of, and its best entries in order.
  bool scored_ = false;
  std::u32string query_;
  std::vector<std::uint32_t> candidates_;
  std::vector<EntryHit> best_;
};

// The selection after this frame's arrow keys, clamped to the list (0 when it is empty).
std::size_t move_palette_selection(std::size_t selection, std::size_t count, bool up, bool down);

}  // namespace calv
