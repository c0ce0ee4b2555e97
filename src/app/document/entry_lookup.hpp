// The loaded entries looked up by id and listed by folder, through the tree indexes, kept
// between frames. The frame brings them up to date once at its start (one hashing pass when
// nothing changed); whoever changes the entries or their order marks them stale, and the next
// look-up rebuilds them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "model/data.hpp"
#include "model/tree_ops.hpp"

namespace calv {

class EntryLookup {
 public:
  // Rebuilds the indexes when what decides them (ids, parents, manual positions, kinds, names,
  // the list's storage) differs from the last build.
  void refresh(const Data& data);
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

 private:
  void rebuild(const Data& data, std::uint64_t fingerprint);

  bool stale_ = true;
  std::uint64_t fingerprint_ = 0;
  std::uint64_t generation_ = 0;
  const Entry* first_ = nullptr;
  std::size_t count_ = 0;
  std::unique_ptr<ChildrenIndex> children_;
  std::unique_ptr<EntryIndex> index_;
};

}  // namespace calv
