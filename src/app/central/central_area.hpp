// The central area: the selected entry's name and target, or the dashboard's title and the
// number of entries when nothing is selected. The dashboard's cards, the activity log, the
// tab bar and the session views come with the main-window and session work.
#pragma once

#include <vector>

#include "app/action.hpp"
#include "app/document/entry_lookup.hpp"
#include "app/nav/nav_state.hpp"

namespace calv {

// `entries` was refreshed for `data` in this frame.
void show_central_area(const NavState& nav, const Data& data, const EntryLookup& entries,
                       std::vector<Action>& actions);

}  // namespace calv
