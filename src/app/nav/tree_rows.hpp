// The rows the connection tree shows, in display order, kept between frames while the
// entries' indexes and the open folders are unchanged, so a frame lays out only the rows in
// view without walking the whole tree again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/entry_lookup.hpp"
#include "model/data.hpp"

namespace calv {

// Rows exist at depths 0 to 32: the children of a folder at depth 32 are never drawn.
inline constexpr int kMaxTreeDepth = 32;

// One visible row of the tree.
struct TreeRow {
  const Entry* entry = nullptr;
  int depth = 0;
  std::size_t children = 0;  // length of the entry's own child list
};

// The root's children at depth 0, and below every open folder at depth 31 or less its
// children at depth + 1. Each entry is listed once, so a damaged file whose parents loop
// cannot hang the walk.
std::vector<TreeRow> visible_tree_rows(const Data& data, const EntryLookup& entries,
                                       const std::set<std::uint64_t>& expanded);

class TreeRowsCache {
 public:
  // The rows for this frame; walks the tree again only when the indexes were rebuilt, the
  // entry list moved or the open folders changed.
  const std::vector<TreeRow>& get(const Data& data, const EntryLookup& entries,
                                  const std::set<std::uint64_t>& expanded);

 private:
  bool valid_ = false;
  std::uint64_t generation_ = 0;
  const Entry* first_ = nullptr;
  std::size_t count_ = 0;
  std::set<std::uint64_t> expanded_;
  std::vector<TreeRow> rows_;
};

// The results of the tree's search, kept while the query and the entries stay, so that a
// frame while the person types searches the entries once per change of the text.
class TreeSearchCache {
 public:
  // tree_search_results(data, query), searched again only when the query, the entries'
  // version or the list's storage differs from the last search.
  const std::vector<const Entry*>& get(const Data& data, const EntryLookup& entries, std::string_view query);

 private:
  bool valid_ = false;
  std::string query_;
  std::uint64_t version_ = 0;
  const Entry* first_ = nullptr;
  std::size_t count_ = 0;
  std::vector<const Entry*> results_;
};

}  // namespace calv
