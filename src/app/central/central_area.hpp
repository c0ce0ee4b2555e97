// The central area: an optional strip of tabs on top, then what the main view selects: the
// dashboard (counts, kind tiles, favourites, recents and open sessions, or the card of the
// selected entry or folder), the activity log, or one open session. It never changes the
// data: it appends actions.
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

// What the central area reads.
struct CentralView {
  const Data& data;
  const EntryLookup& entries;  // refreshed for `data` in this frame
  const std::vector<std::unique_ptr<Session>>& sessions;
  const std::map<std::uint64_t, Reachability>& reachability;
  bool show_tabs = true;
};

void show_central_area(const NavState& nav, const CentralView& view, std::vector<Action>& actions);

// The overview's line under its title.
std::string overview_counts_line(const EntryLookup& entries, const std::vector<std::unique_ptr<Session>>& sessions);
// The kinds that get a tile, in tile order, with their number of entries.
std::vector<std::pair<EntryKind, std::size_t>> kind_tile_counts(const EntryLookup& entries);

// The activity log: its title and summary, then its rows (only those in view are laid out).
void show_activity_log(const Data& data);
void show_log_rows(const Data& data);
// The text of a log view summary.
std::string log_summary_line(const Data& data);

}  // namespace calv
