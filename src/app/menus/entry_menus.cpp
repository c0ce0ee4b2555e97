// The entry menus arrive with the entry editor and the File menu; until then they are empty.
#include "app/menus/entry_menus.hpp"

namespace calv {

bool entry_kind_menu_item(EntryKind) { return false; }
void show_new_entry_menu(float, std::vector<Action>&) {}
void show_new_entry_in_folder_menu(float, std::vector<Action>&, const Entry&) {}
void show_tree_context_menu(std::vector<Action>&, const Entry&, const Data&, bool) {}

}  // namespace calv
