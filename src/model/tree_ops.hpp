// The flat list of entries seen as a tree: ids, display order of siblings, moves, descendants,
// folder paths, folder pickers, short targets and the search predicate.
//
// Every walk is bounded, so a damaged file with a parent cycle or a self-parent cannot hang the
// interface: walks down visit each id once, the path label stops after 65 names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "model/data.hpp"
#include "model/entry.hpp"

namespace calv {

// Where move_entry puts an entry relative to its target; move requests carry the number.
enum class Placement : std::uint8_t {
  Before = 0,  // just before the target, among the target's siblings
  After = 1,   // just after the target
  Into = 2,    // last among the target's children; the target must be a folder
};

// The most names a folder path holds.
inline constexpr std::size_t kMaxPathNames = 65;

// The port a kind uses when none is given, 0 for kinds without one.
std::uint16_t default_port(EntryKind kind) noexcept;
// The entry's port, or its kind's default when it has none.
inline std::uint16_t effective_port(const Entry& entry) noexcept {
  return entry.port != 0 ? entry.port : default_port(entry.kind);
}
// Whether entries of this kind reach a host named in their `host` field (RDP, SSH, VNC,
// telnet, PowerShell, tunnel); a web page's host comes from its address.
bool connects_to_host(EntryKind kind) noexcept;

// A new entry id, one more than the larger of `next_id` and the largest id present; recorded in
// `next_id`. When that would pass 2^64-1 the smallest id not in use (from 1) is returned
// instead, and `next_id` stays at 2^64-1. Reads only the entries appended since the last call
// (see EntryIdMark): constant time per new entry, whatever the size of the list.
std::uint64_t alloc_entry_id(Data& data);

// Lookup of entries by id, built in one pass. When ids repeat (a damaged file) the first entry
// carrying the id wins, as a scan of the list would find it. Invalidated by any change to the
// list of entries or their ids.
class EntryIndex {
 public:
  explicit EntryIndex(const std::vector<Entry>& entries);
  // Index in the list of the first entry with `id`.
  std::optional<std::size_t> find(std::uint64_t id) const;

 private:
  std::unordered_map<std::uint64_t, std::size_t> by_id_;
};

// The entry with `id` through an index built from `data`, or null. An index older than the
// list never reads past it nor answers with another entry.
const Entry* find_entry(const Data& data, const EntryIndex& index, std::uint64_t id);

// The ids of the entries whose parent is `parent` (absent: the root), in display order:
// manual positions first by position, then folders before the rest, then the lower-cased name
// compared byte by byte, then the place in the list.
std::vector<std::uint64_t> children_ids(const Data& data, std::optional<std::uint64_t> parent);

// Every sibling group at once, each in the order children_ids gives it, for callers that list a
// whole tree: one pass over the entries instead of one per folder.
class ChildrenIndex {
 public:
  explicit ChildrenIndex(const Data& data);
  // Same ids as children_ids(data, parent) for the data the index was built from; valid as
  // long as the index lives.
  std::span<const std::uint64_t> children(std::optional<std::uint64_t> parent) const;

 private:
  std::vector<std::uint64_t> ids_;  // every group in turn, each in display order
  std::pair<std::uint32_t, std::uint32_t> root_{0, 0};  // start and length of the root group in ids_
  std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> groups_;
};

// Moves entry `id` next to or into `target` (absent: last at the root) and renumbers the
// destination group 1..n. Fails with a French sentence and changes nothing when the entry or the
// target is missing, when `Into` names something other than a folder, or when the entry would
// land inside itself. Moving an entry onto itself succeeds and changes nothing.
Result<void> move_entry(Data& data, std::uint64_t id, std::optional<std::uint64_t> target, Placement placement);

// Clears the manual position of every descendant of `folder` (the folder itself keeps its own),
// or of every entry when no folder is given.
void reset_manual_order(Data& data, std::optional<std::uint64_t> folder);

// The ids of all descendants of `id`, itself excluded, each once even when parents form a
// cycle: the children in list order, then depth first from the last child found.
std::vector<std::uint64_t> subtree_ids(const Data& data, std::uint64_t id);

// The folder path of an entry, outermost first, joined with " › "; "Racine" at the root or for
// a missing entry. At most the 65 innermost names.
std::string entry_path_label(const Data& data, std::uint64_t id);
// Same, looking entries up through an index built from `data`.
std::string entry_path_label(const Data& data, const EntryIndex& index, std::uint64_t id);

// Every folder as (id, label) where the label is the folder's path and name, sorted by the
// lower-cased label byte by byte; equal labels keep list order.
std::vector<std::pair<std::uint64_t, std::string>> folder_choices(const Data& data);

// What the entry connects to, in short: the host (with ":port" when the port is neither 0 nor
// the kind's default), the URL of a web page, the command of a command; empty for folders and
// credentials.
std::string target_label(const Entry& entry);

// Case-insensitive search (full Unicode lower-casing) in the name, host, URL, user name, tags
// and notes, in that order. The empty query matches everything.
bool matches_query(const Entry& entry, std::string_view query);

// The same search with the query lower-cased once, for filtering many entries.
class QueryMatcher {
 public:
  explicit QueryMatcher(std::string_view query);
  bool matches(const Entry& entry) const;
  // Indices of the matching entries of a whole list, in list order. Same answers as matches()
  // for each entry, with the memory of the next entries fetched ahead.
  std::vector<std::size_t> matching(const std::vector<Entry>& entries) const;

 private:
  std::string lowered_;
  bool ascii_ = true;
  mutable std::string scratch_;
};

}  // namespace calv
