// The navigation panel: the tree of entries in display order, each open folder followed by
// its children. A click selects an entry and opens or closes a folder, through actions. The
// search field, sections and context menus come with the navigation work.
#pragma once

#include <vector>

#include "app/action.hpp"
#include "app/document/entry_lookup.hpp"
#include "app/nav/nav_state.hpp"

namespace calv {

// `entries` was refreshed for `data` in this frame.
void show_nav_panel(const NavState& nav, const Data& data, const EntryLookup& entries,
                    std::vector<Action>& actions);

}  // namespace calv
