// The navigation panel: the column right of the side rail. A title row with the section's
// tool buttons, the line telling which kind of data file is open, the search field, and the
// section itself: the connection tree, the favourites, the recently opened entries or the
// open sessions. Search results replace the section while a query is typed.
//
// The panel never changes the data: its controls append actions. It changes only view state
// of its own: the search text, the search field's focus request and the open folders.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/action.hpp"
#include "app/document/entry_lookup.hpp"
#include "app/nav/nav_state.hpp"
#include "app/sessions/sessions_state.hpp"

namespace calv {

// The section titles, in NavSection order.
inline constexpr const char* kNavSectionTitles[4] = {"Navigation", "Favoris", "Récents", "Sessions ouvertes"};

// What the panel reads besides its own state.
struct NavView {
  const Data& data;
  const EntryLookup& entries;  // refreshed for `data` in this frame
  const std::vector<std::unique_ptr<Session>>& sessions;
  const std::map<std::uint64_t, Reachability>& reachability;
  bool demo = false;       // demonstration data, no data file
  bool encrypted = false;  // the data file is encrypted under a master password
};

void show_nav_panel(NavState& nav, const NavView& view, std::vector<Action>& actions);

// The search results for `query` (trimmed by the caller; not empty): the matching entries in
// data-file order, stable-sorted by fully lower-cased name.
std::vector<const Entry*> tree_search_results(const Data& data, std::string_view query);

// The query with white space removed at both ends.
std::string_view trimmed_query(std::string_view query);

}  // namespace calv
