// The rows of the navigation panel: the connection tree, indented by depth, with expand
// arrows, child counts and drag and drop, and the flat rows of the lists (search results,
// favourites, recents) that carry a second line with the folder path and the target.
//
// Rows hold no state: the selection and the open folders live in the navigation state, the
// dragged entry in the toolkit's drag-and-drop store. A row turns clicks into actions and
// opens the entry's context menu.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/action.hpp"
#include "app/document/entry_lookup.hpp"
#include "app/nav/nav_state.hpp"
#include "app/nav/tree_rows.hpp"
#include "app/sessions/sessions_state.hpp"

namespace calv {

// The drag-and-drop payload type of a dragged tree row: the entry id (u64).
inline constexpr const char* kEntryDragPayload = "calv_entry";

// Display order of siblings: manual order first, in that order, then folders before the
// other kinds, then the fully lower-cased name byte by byte, then the place in the file.
struct TreeSiblingKey {
  bool order_is_zero = false;
  std::uint32_t order = 0;
  bool not_folder = false;
  std::string name;
  std::size_t position = 0;
  friend auto operator<=>(const TreeSiblingKey&, const TreeSiblingKey&) = default;
};
TreeSiblingKey tree_sibling_key(const Entry& entry, std::size_t position);

// What the rows read besides the entry.
struct TreeRowContext {
  const Data& data;
  const EntryLookup& entries;
  const std::optional<std::uint64_t>& selected;
  const MainView& main_view;
  const std::set<std::uint64_t>& expanded;
  const std::map<std::uint64_t, Reachability>& reachability;
};

// Draws the tree rows (only those in view are laid out), each with its actions.
void show_connection_tree(const TreeRowContext& ctx, const std::vector<TreeRow>& rows,
                          std::vector<Action>& actions);

// Draws one row and appends its actions.
void show_tree_row(const TreeRowContext& ctx, const Entry& entry, int depth, bool flat,
                   std::size_t child_count, std::vector<Action>& actions);

// Height of a tree row and of a flat row, in points.
inline constexpr float kTreeRowHeight = 28;
inline constexpr float kFlatRowHeight = 40;

// The dragged entry's id while a tree row is being dragged.
std::optional<std::uint64_t> dragged_entry();
// Ends the drag after a drop handled it.
void clear_entry_drag();

// Where a drop lands on a row of the given kind, at the fraction t of its height from its
// top (0.5 when the pointer's position is unknown).
Placement drop_place(bool folder, float t);

}  // namespace calv
