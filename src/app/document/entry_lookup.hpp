// The loaded entries looked up by id and listed by folder, through the tree indexes, and the
// counts the status bar and the overview show, kept between frames. Whoever changes the
// entries' ids, parents, positions, kinds or names, or adds or removes entries, marks them
// stale; the next refresh or look-up rebuilds them. A frame in which nothing changed costs a
// few comparisons, whatever the number of entries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/data.hpp"
#include "model/tree_ops.hpp"

namespace calv {

class EntryLookup {
 public:
  // Rebuilds the indexes when they were marked stale or the list was replaced, grew or shrank
  // since the last build; derives the lists and counts again when, besides, the data changed
  // (`revision`, the change counter of the document, differs from the last refresh).
  void refresh(const Data& data, std::uint64_t revision);
  // The entries changed: rebuild at the next look-up.
  void invalidate() noexcept { stale_ = true; }

  // The entry with `id` (the first one when ids repeat), or null. Rebuilds first when stale.
  const Entry* find(const Data& data, std::uint64_t id);
  Entry* find(Data& data, std::uint64_t id) {
    return const_cast<Entry*>(find(static_cast<const Data&>(data), id));
  }
  // Same, without rebuilding: for the panels, which run after the frame's refresh and never
  // change the data.
  const Entry* find(const Data& data, std::uint64_t id) const;
  // The children of `parent` (the root when absent) in display order, as of the last refresh.
  std::span<const std::uint64_t> children(std::optional<std::uint64_t> parent) const;
  // Changes at every rebuild: what was derived from the indexes is stale when it differs.
  std::uint64_t generation() const noexcept { return generation_; }
  // The entries of each kind, and those that are not folders (credential entries count), as
  // of the last refresh.
  std::size_t kind_count(EntryKind kind) const noexcept {
    const auto k = static_cast<std::size_t>(kind);
    return k < kind_counts_.size() ? kind_counts_[k] : 0;
  }
  std::size_t connection_count() const noexcept { return count_ - kind_count(EntryKind::Folder); }
  // The entries whose credential_id names `id`, as of the last refresh.
  std::size_t credential_users(std::uint64_t id) const {
    auto it = credential_users_.find(id);
    return it == credential_users_.end() ? 0 : it->second;
  }
  // The favourite entries by lower-cased name, and the entries opened before, the most recent
  // first, as of the last refresh. Valid until the next change of the entries.
  std::span<const Entry* const> favorites() const noexcept { return favorites_; }
  std::span<const Entry* const> recents() const noexcept { return recents_; }
  // Changes at every refresh that rebuilt the indexes or found the data changed: what was
  // derived from the entries (search results, palette scores) is stale when it differs.
  std::uint64_t version() const noexcept { return version_; }
  // The index by id as of the last refresh, or null before the first.
  const EntryIndex* index() const noexcept { return index_.get(); }
  // entry_path_label through the index (through a scan before the first refresh).
  std::string path_label(const Data& data, std::uint64_t id) const {
    return index_ ? entry_path_label(data, *index_, id) : entry_path_label(data, id);
  }

 private:
  void rebuild(const Data& data);
  void derive_lists(const Data& data);
  bool out_of_date(const Data& data) const noexcept;

  bool stale_ = true;
  std::uint64_t generation_ = 0;
  std::uint64_t version_ = 0;
  std::uint64_t revision_ = 0;
  std::array<std::size_t, kEntryKindCount> kind_counts_{};
  std::unordered_map<std::uint64_t, std::size_t> credential_users_;
  std::vector<const Entry*> favorites_;
  std::vector<const Entry*> recents_;
  const Entry* first_ = nullptr;
  std::size_t count_ = 0;
  std::unique_ptr<ChildrenIndex> children_;
  std::unique_ptr<EntryIndex> index_;
};

}  // namespace calv
