// The menus that create entries or act on one: a row per entry kind, the new-entry menus of
// the ribbon, the navigation header and the folder card, and the tree's context menu. Each
// is drawn inside the caller's popup or menu and pushes its actions onto the caller's list.
#pragma once

#include <vector>

#include "app/action.hpp"
#include "model/data.hpp"
#include "model/entry.hpp"

namespace calv {

// One kind row (icon, label, description); true when clicked.
bool entry_kind_menu_item(EntryKind kind);
// The kind menu without a parent folder (ribbon and navigation header).
void show_new_entry_menu(float min_width, std::vector<Action>& actions);
// The kind menu that creates inside `folder` (folder card).
void show_new_entry_in_folder_menu(float min_width, std::vector<Action>& actions,
                                   const Entry& folder);
// The content of a tree row's context menu; `flat` for the rows of a flat list (search
// results), which cannot be moved up or down.
void show_tree_context_menu(std::vector<Action>& actions, const Entry& entry, const Data& data,
                            bool flat);

}  // namespace calv
