// The apply step on records made from arbitrary bytes, over a tree that may already hold
// entries with colliding source keys: the tree stays valid (ids unique, every parent an
// existing folder, no cycle, at most 64 levels), the import's root stays a folder, and the
// same import run again creates nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "base/utf8.hpp"
#include "ext_import/apply_import.hpp"
#include "ext_import/import_text.hpp"
#include "model/tree_ops.hpp"

namespace {

void check_tree(const calv::Data& d) {
  std::unordered_map<std::uint64_t, const calv::Entry*> ids;
  for (const calv::Entry& e : d.entries)
    if (!ids.emplace(e.id, &e).second) std::abort();
  for (const calv::Entry& e : d.entries) {
    std::optional<std::uint64_t> p = e.parent;
    for (int depth = 0; p; ++depth) {
      if (depth >= 64) std::abort();
      auto it = ids.find(*p);
      if (it == ids.end() || it->second->kind != calv::EntryKind::Folder) std::abort();
      p = it->second->parent;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = calv::sanitize_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  // One record per line: "key|group|name|kind", the group's levels separated by "/"; a line
  // starting with "!" is an entry already in the tree with that source key.
  calv::Data d;
  calv::ParsedSessions parsed;
  for (std::string_view line : calv::split_all(text, '\n')) {
    auto f = calv::split_all(line, '|');
    auto field = [&](std::size_t i) { return i < f.size() ? std::string(f[i]) : std::string(); };
    if (line.starts_with("!")) {
      calv::Entry e;
      e.id = calv::alloc_entry_id(d);
      e.kind = field(3).empty() ? calv::EntryKind::Folder : calv::EntryKind::Ssh;
      e.source_key = field(0).substr(1);
      d.entries.push_back(std::move(e));
      continue;
    }
    calv::ImportRecord r = calv::imported_entry("SSH", calv::EntryKind::Ssh, field(2), "h", 0, field(0));
    std::string group = field(1);
    for (char& c : group)
      if (c == '/') c = '\x1f';
    r.group = group;
    parsed.records.push_back(std::move(r));
  }
  calv::FakeClock clock;
  calv::ParsedSessions again = parsed;
  calv::ImportReport first = calv::apply_import(d, "t", "Racine", std::move(parsed), false, clock);
  check_tree(d);
  const std::size_t count = d.entries.size();
  calv::ImportReport second = calv::apply_import(d, "t", "Racine", std::move(again), false, clock);
  check_tree(d);
  if (second.created != 0 || second.folders_created != 0 || d.entries.size() != count) std::abort();
  if (second.updated != first.created + first.updated) std::abort();
  return 0;
}
