#include "model/import_merge.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace calv {
namespace {

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

// Hands out new entry ids: one after the larger of `next_id` and the largest id present, in
// sequence. Should the sequence reach 2^64-1, the smallest ids not in use are taken from 1 on,
// rather than wrapping to 0 and repeating ids. (The sequential ids handed out before that lie
// above every existing id, far beyond anything the search from 1 can reach.)
class IdSource {
 public:
  explicit IdSource(const Data& data) : data_(data), existing_(data.entries.size()), top_(data.next_id) {
    for (const Entry& e : data.entries) top_ = std::max(top_, e.id);
  }

  std::uint64_t take() {
    if (!wrapped_ && top_ < kMaxId) return ++top_;
    if (!wrapped_) {
      wrapped_ = true;
      used_.reserve(existing_);
      for (std::size_t i = 0; i < existing_; ++i) used_.push_back(data_.entries[i].id);
      std::sort(used_.begin(), used_.end());
      used_.erase(std::unique(used_.begin(), used_.end()), used_.end());
    }
    while (next_used_ < used_.size() && used_[next_used_] < candidate_) ++next_used_;
    while (next_used_ < used_.size() && used_[next_used_] == candidate_) {
      ++candidate_;
      ++next_used_;
    }
    return candidate_++;
  }

  // The last id handed out in sequence (the value `next_id` keeps).
  std::uint64_t top() const { return top_; }

 private:
  const Data& data_;
  std::size_t existing_;
  std::uint64_t top_;
  bool wrapped_ = false;
  std::vector<std::uint64_t> used_;
  std::size_t next_used_ = 0;
  std::uint64_t candidate_ = 1;
};

// Sum over ranges of positions, read at one position (a Fenwick tree over differences).
class RangeCounter {
 public:
  explicit RangeCounter(std::size_t n) : tree_(n + 2, 0) {}
  void add_range(std::size_t lo, std::size_t hi) {  // inclusive
    add(lo, 1);
    add(hi + 1, -1);
  }
  long long at(std::size_t pos) const {
    long long sum = 0;
    for (std::size_t i = pos + 1; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }

 private:
  void add(std::size_t pos, long long d) {
    for (std::size_t i = pos + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += d;
  }
  std::vector<long long> tree_;
};

// Cuts parent cycles among the `n` entries appended from `first` on. Taken in list order, an
// entry whose walk up the parents never leaves the imported entries is attached to `folder`, and
// later entries see that repair. The walk from an entry never leaves exactly when its parent
// chain ends in a cycle of the original links and meets no entry cut before it; that is decided
// here without walking each chain again, so long chains cost n log n instead of n².
void cut_parent_cycles(std::vector<Entry>& entries, std::size_t first, std::uint64_t folder) {
  const std::size_t n = entries.size() - first;
  if (n == 0) return;
  constexpr std::size_t kOut = static_cast<std::size_t>(-1);

  std::unordered_map<std::uint64_t, std::size_t> index;  // new id -> local index
  index.reserve(n);
  for (std::size_t j = 0; j < n; ++j) index.emplace(entries[first + j].id, j);
  std::vector<std::size_t> up(n, kOut);  // local index of the parent, kOut when it is not imported
  for (std::size_t j = 0; j < n; ++j) {
    const auto& parent = entries[first + j].parent;
    if (!parent) continue;
    auto it = index.find(*parent);
    if (it != index.end()) up[j] = it->second;
  }

  // Which entries lead into a cycle, which cycle, and which lie on it.
  constexpr std::size_t kNoCycle = static_cast<std::size_t>(-1);
  std::vector<std::size_t> cycle_of(n, kNoCycle);
  std::vector<char> on_cycle(n, 0);
  std::vector<char> state(n, 0);  // 0 unseen, 1 on the current path, 2 settled
  std::vector<std::size_t> path;
  std::vector<std::size_t> place(n, 0);
  std::size_t cycles = 0;
  for (std::size_t s = 0; s < n; ++s) {
    if (state[s]) continue;
    path.clear();
    std::size_t x = s;
    while (x != kOut && state[x] == 0) {
      state[x] = 1;
      place[x] = path.size();
      path.push_back(x);
      x = up[x];
    }
    std::size_t reached = kNoCycle;
    if (x != kOut && state[x] == 2) {
      reached = cycle_of[x];
    } else if (x != kOut) {  // back on the current path: a new cycle
      reached = cycles++;
      for (std::size_t k = place[x]; k < path.size(); ++k) on_cycle[path[k]] = 1;
    }
    for (std::size_t node : path) {
      cycle_of[node] = reached;
      state[node] = 2;
    }
  }
  if (cycles == 0) return;

  // The entries hanging below the cycles form trees rooted on cycle members; number them depth
  // first so that everything below an entry is one range of positions.
  std::vector<std::vector<std::size_t>> below(n);
  for (std::size_t j = 0; j < n; ++j)
    if (cycle_of[j] != kNoCycle && !on_cycle[j]) below[up[j]].push_back(j);
  std::vector<std::size_t> enter(n, 0), leave(n, 0);
  std::size_t clock = 0;
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // node, next child
  for (std::size_t r = 0; r < n; ++r) {
    if (!on_cycle[r]) continue;
    stack.emplace_back(r, 0);
    enter[r] = clock++;
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next < below[node].size()) {
        const std::size_t child = below[node][next++];
        enter[child] = clock++;
        stack.emplace_back(child, 0);
      } else {
        leave[node] = clock - 1;
        stack.pop_back();
      }
    }
  }

  std::vector<char> broken(cycles, 0);
  RangeCounter cut_above(clock);
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t c = cycle_of[j];
    if (c == kNoCycle || broken[c]) continue;  // its walk leaves the imported entries
    if (on_cycle[j]) {
      broken[c] = 1;
    } else {
      if (cut_above.at(enter[j]) > 0) continue;  // an entry cut earlier lies on its way up
      cut_above.add_range(enter[j], leave[j]);
    }
    entries[first + j].parent = folder;
  }
}

}  // namespace

std::uint64_t insert_imported(Data& data, std::vector<Entry> entries, const std::string& folder_name,
                              const Clock& clock) {
  IdSource ids(data);
  const std::uint64_t folder_id = ids.take();
  const std::int64_t now = clock.now_unix();

  Entry folder;
  folder.id = folder_id;
  folder.kind = EntryKind::Folder;
  folder.name = folder_name;
  folder.port = 0;
  folder.created = now;
  folder.modified = now;

  const std::size_t n = entries.size();
  std::vector<std::uint64_t> new_ids(n);
  for (std::uint64_t& id : new_ids) id = ids.take();
  data.next_id = ids.top();

  // The first entry with a given incoming id wins; links naming that id follow it.
  std::unordered_map<std::uint64_t, std::uint64_t> id_map;
  id_map.reserve(n);
  for (std::size_t i = 0; i < n; ++i) id_map.try_emplace(entries[i].id, new_ids[i]);

  data.entries.reserve(data.entries.size() + n + 1);
  data.entries.push_back(std::move(folder));
  const std::size_t first = data.entries.size();
  for (std::size_t i = 0; i < n; ++i) {
    Entry& e = entries[i];
    e.id = new_ids[i];
    std::optional<std::uint64_t> parent = folder_id;
    if (e.parent) {
      auto it = id_map.find(*e.parent);
      if (it != id_map.end() && it->second != e.id) parent = it->second;
    }
    e.parent = parent;
    if (e.credential_id) {
      auto it = id_map.find(*e.credential_id);
      e.credential_id = it != id_map.end() ? std::optional<std::uint64_t>(it->second) : std::nullopt;
    }
    data.entries.push_back(std::move(e));
  }
  cut_parent_cycles(data.entries, first, folder_id);
  return folder_id;
}

std::uint64_t insert_entries_file(Data& data, std::vector<Entry> entries, const std::string& folder_name,
                                  const Clock& clock) {
  for (Entry& e : entries) e.vault_id.reset();
  return insert_imported(data, std::move(entries), folder_name, clock);
}

void merge_data(Data& data, Data other, const std::string& folder_name, const Clock& clock) {
  std::vector<VaultConn>& mine = data.settings.vaults;
  std::unordered_map<std::uint64_t, std::uint64_t> vault_map;
  for (VaultConn& incoming : other.settings.vaults) {
    const std::uint64_t incoming_id = incoming.id;
    std::optional<std::uint64_t> target;
    for (const VaultConn& v : mine) {
      if (v.kind == incoming.kind && v.url == incoming.url && v.user == incoming.user) {
        target = v.id;
        break;
      }
    }
    if (!target) {
      std::uint64_t top = 0;
      for (const VaultConn& v : mine) top = std::max(top, v.id);
      std::uint64_t id = top + 1;
      if (top == kMaxId) {  // never wrap onto an id in use: take the first free one
        id = 1;
        while (std::any_of(mine.begin(), mine.end(), [&](const VaultConn& v) { return v.id == id; })) ++id;
      }
      incoming.id = id;
      mine.push_back(std::move(incoming));
      target = id;
    }
    vault_map.insert_or_assign(incoming_id, *target);
  }

  for (Entry& e : other.entries) {
    if (!e.vault_id) continue;
    auto it = vault_map.find(*e.vault_id);
    e.vault_id = it != vault_map.end() ? std::optional<std::uint64_t>(it->second) : std::nullopt;
  }
  insert_imported(data, std::move(other.entries), folder_name, clock);
}

}  // namespace calv
