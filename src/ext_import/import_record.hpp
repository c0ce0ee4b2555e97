// What every importer produces: one record per session found in another tool's files, turned
// into entries by apply_import.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "model/entry.hpp"

namespace calv {

struct ImportRecord {
  std::string label;  // category counted in the summary
  std::string name;
  std::string host;
  std::string url;
  std::string username;
  std::string domain;
  std::string group;  // folder names below the import's root, separated by U+001F
  std::vector<std::string> tags;
  std::string notes;
  std::string key;  // identity inside the source, before the tag
  std::string key_file;
  std::string ssh_jump;
  std::string rdp_gateway;
  std::uint16_t port = 0;
  EntryKind kind = EntryKind::Ssh;
};

// The label of a kind: "RDP", "SSH", "VNC", "Telnet", "Web", "Autre" for the others.
std::string_view kind_import_label(EntryKind kind) noexcept;

// A record with the name and host trimmed and a port 0 replaced by the kind's default.
ImportRecord imported_entry(std::string label, EntryKind kind, std::string_view name, std::string_view host,
                            std::uint16_t port, std::string key);

// What a parser found: the sessions, and the texts of those it could not import.
struct ParsedSessions {
  std::vector<ImportRecord> records;
  std::vector<std::string> skipped;
};
using ParseResult = Result<ParsedSessions>;

struct ImportReport {
  std::vector<std::pair<std::string, std::size_t>> labels;  // first-seen order
  std::vector<std::string> skipped;
  std::size_t created = 0;
  std::size_t updated = 0;
  std::size_t folders_created = 0;
};

}  // namespace calv
