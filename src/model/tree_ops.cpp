#include "model/tree_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "model/text_case.hpp"

namespace calv {
namespace {

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kPathSeparator = " \u203a ";
constexpr std::string_view kRootLabel = "Racine";

// Ancestor names innermost first, joined outermost first; "Racine" when there are none.
std::string join_path(const std::vector<const std::string*>& names) {
  if (names.empty()) return std::string(kRootLabel);
  std::string label;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) label.append(kPathSeparator);
    label.append(**it);
  }
  return label;
}

// The sort key of one sibling, computed once per entry before sorting.
struct SiblingKey {
  bool automatic;     // order == 0: after the manually placed ones
  std::uint32_t order;
  bool not_folder;    // folders first
  std::string lowered_name;
  std::size_t position;  // place among the kept entries, in list order
  std::uint64_t id;
};

bool operator<(const SiblingKey& a, const SiblingKey& b) {
  if (a.automatic != b.automatic) return !a.automatic;
  if (a.order != b.order) return a.order < b.order;
  if (a.not_folder != b.not_folder) return !a.not_folder;
  int c = std::string_view(a.lowered_name).compare(b.lowered_name);
  if (c != 0) return c < 0;
  return a.position < b.position;
}

SiblingKey sibling_key(const Entry& e, std::size_t position) {
  return SiblingKey{e.order == 0, e.order, e.kind != EntryKind::Folder, to_lower_full(e.name), position, e.id};
}

std::vector<std::uint64_t> sorted_ids(std::vector<SiblingKey>& keys) {
  std::sort(keys.begin(), keys.end());
  std::vector<std::uint64_t> ids;
  ids.reserve(keys.size());
  for (const SiblingKey& k : keys) ids.push_back(k.id);
  return ids;
}

// Children of every parent id, as indices into the list in list order.
std::unordered_map<std::uint64_t, std::vector<std::size_t>> child_indices(const Data& data) {
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> map;
  for (std::size_t i = 0; i < data.entries.size(); ++i)
    if (data.entries[i].parent) map[*data.entries[i].parent].push_back(i);
  return map;
}

}  // namespace

std::uint16_t default_port(EntryKind kind) noexcept {
  switch (kind) {
    case EntryKind::Rdp: return 3389;
    case EntryKind::Ssh: return 22;
    case EntryKind::Vnc: return 5900;
    case EntryKind::Telnet: return 23;
    case EntryKind::Web: return 443;
    case EntryKind::PowerShell: return 5985;
    default: return 0;
  }
}

bool connects_to_host(EntryKind kind) noexcept {
  switch (kind) {
    case EntryKind::Rdp:
    case EntryKind::Ssh:
    case EntryKind::Vnc:
    case EntryKind::Telnet:
    case EntryKind::PowerShell:
    case EntryKind::Tunnel: return true;
    default: return false;
  }
}

std::uint64_t alloc_entry_id(Data& data) {
  // The entries already read hold no id above `next_id`; a shorter list (entries removed)
  // is read again from its start.
  std::size_t from = data.id_mark.scanned;
  if (from > data.entries.size()) from = 0;
  std::uint64_t top = data.next_id;
  for (std::size_t i = from; i < data.entries.size(); ++i) top = std::max(top, data.entries[i].id);
  data.id_mark.scanned = data.entries.size();
  if (top < kMaxId) {
    data.next_id = top + 1;
    return data.next_id;
  }
  // Wrapping to 0 would hand out ids already in use; take the first free one instead.
  // `next_id` keeps the high-water mark, so it never goes back.
  data.next_id = top;
  std::vector<std::uint64_t> used;
  used.reserve(data.entries.size());
  for (const Entry& e : data.entries) used.push_back(e.id);
  std::sort(used.begin(), used.end());
  std::uint64_t candidate = 1;
  for (std::uint64_t u : used) {
    if (u < candidate) continue;
    if (u > candidate) break;
    ++candidate;
  }
  return candidate;
}

EntryIndex::EntryIndex(const std::vector<Entry>& entries) {
  by_id_.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) by_id_.try_emplace(entries[i].id, i);
}

std::optional<std::size_t> EntryIndex::find(std::uint64_t id) const {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::uint64_t> children_ids(const Data& data, std::optional<std::uint64_t> parent) {
  std::vector<SiblingKey> keys;
  for (const Entry& e : data.entries)
    if (e.parent == parent) keys.push_back(sibling_key(e, keys.size()));
  return sorted_ids(keys);
}

ChildrenIndex::ChildrenIndex(const Data& data) {
  // The same key as children_ids, packed so that a whole tree sorts without one allocation per
  // entry: the lower-cased names share one buffer.
  struct PackedKey {
    std::uint64_t rank;  // manual positions by value, then every automatic one (order 0)
    bool not_folder;
    std::uint32_t name_at;
    std::uint32_t name_len;
    std::uint64_t id;  // kept here so that the sorted pass does not reach into the entries again
  };
  const std::size_t n = data.entries.size();
  std::vector<PackedKey> keys(n);
  std::string names;
  std::string lowered;
  std::vector<std::uint32_t> group(n);
  std::vector<std::optional<std::uint64_t>> group_parent{std::nullopt};  // group 0 is the root
  std::unordered_map<std::uint64_t, std::uint32_t> group_of;
  for (std::size_t i = 0; i < n; ++i) {
    // Entries are large and their names live elsewhere; fetching a few entries ahead keeps
    // this pass from waiting on memory for each one.
    if (i + 8 < n) {
      __builtin_prefetch(&data.entries[i + 8].parent);
      __builtin_prefetch(&data.entries[i + 8].order);
    }
    if (i + 4 < n) __builtin_prefetch(data.entries[i + 4].name.data());
    const Entry& e = data.entries[i];
    if (e.parent) {
      auto [it, added] = group_of.try_emplace(*e.parent, static_cast<std::uint32_t>(group_parent.size()));
      if (added) group_parent.push_back(*e.parent);
      group[i] = it->second;
    } else {
      group[i] = 0;
    }
    to_lower_full_into(e.name, lowered);
    keys[i] = PackedKey{e.order == 0 ? (std::uint64_t{1} << 32) : e.order, e.kind != EntryKind::Folder,
                        static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(lowered.size()), e.id};
    names.append(lowered);
  }

  // Entries of each group together, in list order (a counting sort), then each group sorted.
  const std::size_t groups = group_parent.size();
  std::vector<std::uint32_t> start(groups + 1, 0);
  for (std::uint32_t g : group) ++start[g + 1];
  for (std::size_t g = 0; g < groups; ++g) start[g + 1] += start[g];
  std::vector<std::uint32_t> order(n);
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) order[fill[group[i]]++] = static_cast<std::uint32_t>(i);
  }
  const std::string_view all(names);
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    const PackedKey& ka = keys[a];
    const PackedKey& kb = keys[b];
    if (ka.rank != kb.rank) return ka.rank < kb.rank;
    if (ka.not_folder != kb.not_folder) return !ka.not_folder;
    const int c = all.substr(ka.name_at, ka.name_len).compare(all.substr(kb.name_at, kb.name_len));
    if (c != 0) return c < 0;
    return a < b;  // list order is the order of positions within the group
  };
  ids_.resize(n);
  groups_.reserve(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    auto first = order.begin() + start[g];
    auto last = order.begin() + start[g + 1];
    std::sort(first, last, less);
    for (auto it = first; it != last; ++it) ids_[static_cast<std::size_t>(it - order.begin())] = keys[*it].id;
    const std::pair<std::uint32_t, std::uint32_t> span{start[g], start[g + 1] - start[g]};
    if (g == 0)
      root_ = span;
    else
      groups_.emplace(*group_parent[g], span);
  }
}

std::span<const std::uint64_t> ChildrenIndex::children(std::optional<std::uint64_t> parent) const {
  std::pair<std::uint32_t, std::uint32_t> span{0, 0};
  if (!parent) {
    span = root_;
  } else if (auto it = groups_.find(*parent); it != groups_.end()) {
    span = it->second;
  }
  return std::span<const std::uint64_t>(ids_.data() + span.first, span.second);
}

Result<void> move_entry(Data& data, std::uint64_t id, std::optional<std::uint64_t> target, Placement placement) {
  Entry* moved = find_entry(data, id);
  if (!moved) return fail("Entrée introuvable");
  const std::string name = moved->name;

  std::optional<std::uint64_t> new_parent;  // absent: the root
  bool next_to_target = false;
  if (target) {
    if (*target == id) return {};
    const Entry* dest = find_entry(data, *target);
    if (!dest) return fail("Destination introuvable");
    if (placement == Placement::Into) {
      if (dest->kind != EntryKind::Folder) return fail("Seul un dossier peut contenir d'autres éléments");
      new_parent = *target;
    } else {
      new_parent = dest->parent;
      next_to_target = true;
    }
  }

  if (new_parent) {
    bool inside = *new_parent == id;
    if (!inside) {
      const std::vector<std::uint64_t> below = subtree_ids(data, id);
      inside = std::find(below.begin(), below.end(), *new_parent) != below.end();
    }
    if (inside) return fail(fmt::format("« {} » ne peut pas aller dans son propre contenu", name));
  }

  std::vector<std::uint64_t> group = children_ids(data, new_parent);
  std::erase(group, id);
  std::size_t at = group.size();
  if (next_to_target) {
    auto it = std::find(group.begin(), group.end(), *target);
    if (it != group.end()) at = static_cast<std::size_t>(it - group.begin()) + (placement == Placement::After ? 1 : 0);
  }
  group.insert(group.begin() + static_cast<std::ptrdiff_t>(at), id);

  moved->parent = new_parent;

  // Each sibling is the first entry carrying its id, as a search of the list would find; with
  // repeated ids the later position overwrites the earlier one, as renumbering in turn would.
  const EntryIndex index(data.entries);
  for (std::size_t k = 0; k < group.size(); ++k)
    if (auto i = index.find(group[k])) data.entries[*i].order = static_cast<std::uint32_t>(k + 1);
  return {};
}

void reset_manual_order(Data& data, std::optional<std::uint64_t> folder) {
  if (!folder) {
    for (Entry& e : data.entries) e.order = 0;
    return;
  }
  const std::vector<std::uint64_t> below = subtree_ids(data, *folder);
  const std::unordered_set<std::uint64_t> ids(below.begin(), below.end());
  for (Entry& e : data.entries)
    if (ids.contains(e.id)) e.order = 0;
}

std::vector<std::uint64_t> subtree_ids(const Data& data, std::uint64_t id) {
  // Children are gathered per parent once, in list order, so each step of the walk reads its
  // own children instead of scanning every entry again.
  const auto children = child_indices(data);
  std::unordered_set<std::uint64_t> seen{id};
  std::vector<std::uint64_t> stack{id};
  std::vector<std::uint64_t> result;
  while (!stack.empty()) {
    const std::uint64_t current = stack.back();
    stack.pop_back();
    auto it = children.find(current);
    if (it == children.end()) continue;
    for (std::size_t i : it->second) {
      const std::uint64_t child = data.entries[i].id;
      if (!seen.insert(child).second) continue;
      result.push_back(child);
      stack.push_back(child);
    }
  }
  return result;
}

const Entry* find_entry(const Data& data, const EntryIndex& index, std::uint64_t id) {
  const std::optional<std::size_t> at = index.find(id);
  if (!at || *at >= data.entries.size() || data.entries[*at].id != id) return nullptr;
  return &data.entries[*at];
}

std::string entry_path_label(const Data& data, const EntryIndex& index, std::uint64_t id) {
  std::vector<const std::string*> names;
  std::optional<std::uint64_t> next;
  if (auto i = index.find(id)) next = data.entries[*i].parent;
  while (next && names.size() < kMaxPathNames) {
    auto i = index.find(*next);
    if (!i) break;
    const Entry& ancestor = data.entries[*i];
    names.push_back(&ancestor.name);
    next = ancestor.parent;
  }
  return join_path(names);
}

std::string entry_path_label(const Data& data, std::uint64_t id) {
  // A few scans of the list cost less than building an index for one label.
  std::vector<const std::string*> names;
  std::optional<std::uint64_t> next;
  if (const Entry* e = find_entry(data, id)) next = e->parent;
  while (next && names.size() < kMaxPathNames) {
    const Entry* ancestor = find_entry(data, *next);
    if (!ancestor) break;
    names.push_back(&ancestor->name);
    next = ancestor->parent;
  }
  return join_path(names);
}

std::vector<std::pair<std::uint64_t, std::string>> folder_choices(const Data& data) {
  const EntryIndex index(data.entries);
  struct Choice {
    std::uint64_t id;
    std::string label;
    std::string lowered;
  };
  std::vector<Choice> choices;
  for (const Entry& e : data.entries) {
    if (e.kind != EntryKind::Folder) continue;
    std::string path = entry_path_label(data, index, e.id);
    std::string label = path == kRootLabel ? e.name : fmt::format("{}{}{}", path, kPathSeparator, e.name);
    std::string lowered = to_lower_full(label);
    choices.push_back(Choice{e.id, std::move(label), std::move(lowered)});
  }
  std::stable_sort(choices.begin(), choices.end(),
                   [](const Choice& a, const Choice& b) { return utf8_bytes_less(a.lowered, b.lowered); });
  std::vector<std::pair<std::uint64_t, std::string>> out;
  out.reserve(choices.size());
  for (Choice& c : choices) out.emplace_back(c.id, std::move(c.label));
  return out;
}

std::string target_label(const Entry& entry) {
  switch (entry.kind) {
    case EntryKind::Folder:
    case EntryKind::Credential: return {};
    case EntryKind::Web: return entry.url;
    case EntryKind::Command: return entry.command;
    default: break;
  }
  const std::uint16_t def = default_port(entry.kind);
  if (entry.port == 0 || (def != 0 && entry.port == def)) return entry.host;
  return fmt::format("{}:{}", entry.host, entry.port);
}

QueryMatcher::QueryMatcher(std::string_view query) : lowered_(to_lower_full(query)), ascii_(is_ascii(lowered_)) {}

bool QueryMatcher::matches(const Entry& entry) const {
  if (lowered_.empty()) return true;
  auto hit = [&](std::string_view field) { return lowered_contains(field, lowered_, ascii_, scratch_); };
  if (hit(entry.name) || hit(entry.host) || hit(entry.url) || hit(entry.username)) return true;
  for (const std::string& tag : entry.tags)
    if (hit(tag)) return true;
  return hit(entry.notes);
}

std::vector<std::size_t> QueryMatcher::matching(const std::vector<Entry>& entries) const {
  std::vector<std::size_t> hits;
  const std::size_t n = entries.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 6 < n) {
      const Entry& ahead = entries[i + 6];
      __builtin_prefetch(&ahead.name);
      __builtin_prefetch(&ahead.url);
      __builtin_prefetch(&ahead.username);
      __builtin_prefetch(&ahead.tags);
      __builtin_prefetch(&ahead.notes);
    }
    if (i + 3 < n) {
      const Entry& near = entries[i + 3];
      __builtin_prefetch(near.name.data());
      __builtin_prefetch(near.host.data());
      __builtin_prefetch(near.notes.data());
      if (!near.tags.empty()) __builtin_prefetch(near.tags.data());
    }
    if (matches(entries[i])) hits.push_back(i);
  }
  return hits;
}

bool matches_query(const Entry& entry, std::string_view query) {
  // Callers filter a whole list with one query: keep its lower-cased form between calls.
  thread_local std::string last_query;
  thread_local std::optional<QueryMatcher> matcher;
  if (!matcher || query != last_query) {
    last_query.assign(query);
    matcher.emplace(query);
  }
  return matcher->matches(entry);
}

}  // namespace calv
