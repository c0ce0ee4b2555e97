#include "app/document/entry_lookup.hpp"

#include "app/nav/entry_lists.hpp"

#include <utility>

namespace calv {

namespace {

const Entry* first_of(const Data& data) { return data.entries.empty() ? nullptr : data.entries.data(); }

}  // namespace

bool EntryLookup::out_of_date(const Data& data) const noexcept {
  return stale_ || !children_ || !index_ || first_ != first_of(data) || count_ != data.entries.size();
}

void EntryLookup::refresh(const Data& data, std::uint64_t revision) {
  if (out_of_date(data)) {
    rebuild(data);
  } else if (revision != revision_) {
    derive_lists(data);
  }
  revision_ = revision;
}

void EntryLookup::rebuild(const Data& data) {
  children_ = std::make_unique<ChildrenIndex>(data);
  index_ = std::make_unique<EntryIndex>(data.entries);
  first_ = first_of(data);
  count_ = data.entries.size();
  stale_ = false;
  ++generation_;
  derive_lists(data);
}

void EntryLookup::derive_lists(const Data& data) {
  kind_counts_.fill(0);
  credential_users_.clear();
  favorites_.clear();
  recents_.clear();
  // One pass: at a hundred thousand entries each pass over the list is a hundred thousand
  // cache misses, paid in the frame that follows every change.
  for (const Entry& e : data.entries) {
    const auto k = static_cast<std::size_t>(e.kind);
    if (k < kind_counts_.size()) ++kind_counts_[k];
    if (e.favorite) favorites_.push_back(&e);
    if (e.last_opened) recents_.push_back(&e);
    if (e.credential_id) ++credential_users_[*e.credential_id];
  }
  sort_by_lower_name(favorites_);
  sort_by_last_opened(recents_);
  ++version_;
}

const Entry* EntryLookup::find(const Data& data, std::uint64_t id) {
  if (out_of_date(data)) rebuild(data);
  return std::as_const(*this).find(data, id);
}

const Entry* EntryLookup::find(const Data& data, std::uint64_t id) const {
  // A look-up between a change and the next refresh must not read past the list or answer
  // with another entry: find_entry checks.
  return index_ ? find_entry(data, *index_, id) : nullptr;
}

std::span<const std::uint64_t> EntryLookup::children(std::optional<std::uint64_t> parent) const {
  if (!children_) return {};
  return children_->children(parent);
}

}  // namespace calv
