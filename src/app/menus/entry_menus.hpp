// The menus that create entries or act on one: the File menu, a row per entry kind, the
// new-entry menus of the ribbon, the navigation header and the folder card, and the tree's
// context menu. Each is drawn inside the caller's popup or menu and pushes its actions onto
// the caller's list.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/action.hpp"
#include "model/data.hpp"
#include "model/entry.hpp"
#include "theme/color.hpp"

namespace calv {

// One kind row (icon, label); true when clicked (by the click rule).
bool entry_kind_menu_item(EntryKind kind);
// The kind menu without a parent folder (ribbon and navigation header).
void show_new_entry_menu(float min_width, std::vector<Action>& actions);
// The kind menu that creates inside `folder` (folder card).
void show_new_entry_in_folder_menu(float min_width, std::vector<Action>& actions,
                                   const Entry& folder);

// The "Fichier" button and its popup menu. `vault_key`: the data file is protected by a
// master password (locking is offered).
void show_file_menu_button(Rgba text_colour, bool vault_key, std::vector<Action>& actions);
// The File menu's content.
void show_file_menu(bool vault_key, std::vector<Action>& actions);

// The content of a tree row's context menu; `flat` for the rows of a flat list (search
// results), which cannot be moved up or down.
void show_tree_context_menu(std::vector<Action>& actions, const Entry& entry, const Data& data,
                            bool flat);
// The folders an entry may be moved into from "Déplacer vers", in menu order: every folder
// but the entry, its parent and its descendants, sorted by lower-cased path label, "/" and
// lower-cased name.
std::vector<const Entry*> move_targets(const Entry& entry, const Data& data);

}  // namespace calv
