#include "app/document/entry_lookup.hpp"

#include <functional>
#include <string_view>
#include <utility>

namespace calv {

namespace {

// What decides the tree's order and the index: ids, parents, manual positions, kinds and
// names. Hashing it is far cheaper than sorting every sibling group again.
std::uint64_t tree_fingerprint(const Data& data) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(data.entries.size());
  for (const Entry& e : data.entries) {
    mix(e.id);
    mix(e.parent ? *e.parent + 1 : 0);
    mix(static_cast<std::uint64_t>(e.order));
    mix(static_cast<std::uint64_t>(e.kind));
    mix(std::hash<std::string_view>{}(e.name));
  }
  return h;
}

const Entry* first_of(const Data& data) { return data.entries.empty() ? nullptr : data.entries.data(); }

}  // namespace

void EntryLookup::refresh(const Data& data) {
  std::uint64_t fp = tree_fingerprint(data);
  if (stale_ || !children_ || fp != fingerprint_ || first_ != first_of(data) || count_ != data.entries.size()) {
    rebuild(data, fp);
  }
}

void EntryLookup::rebuild(const Data& data, std::uint64_t fingerprint) {
  children_ = std::make_unique<ChildrenIndex>(data);
  index_ = std::make_unique<EntryIndex>(data.entries);
  fingerprint_ = fingerprint;
  first_ = first_of(data);
  count_ = data.entries.size();
  stale_ = false;
  ++generation_;
}

const Entry* EntryLookup::find(const Data& data, std::uint64_t id) {
  if (stale_ || !index_ || first_ != first_of(data) || count_ != data.entries.size()) {
    rebuild(data, tree_fingerprint(data));
  }
  return std::as_const(*this).find(data, id);
}

const Entry* EntryLookup::find(const Data& data, std::uint64_t id) const {
  if (!index_) return nullptr;
  std::optional<std::size_t> at = index_->find(id);
  // A look-up between a change and the next refresh must not read past the list or answer
  // with another entry.
  if (!at || *at >= data.entries.size() || data.entries[*at].id != id) return nullptr;
  return &data.entries[*at];
}

std::span<const std::uint64_t> EntryLookup::children(std::optional<std::uint64_t> parent) const {
  if (!children_) return {};
  return children_->children(parent);
}

}  // namespace calv
