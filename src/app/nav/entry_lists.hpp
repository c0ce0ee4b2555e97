// The entry lists of the window: the favourite and recently opened entries (the dashboard's
// two cards and the navigation panel's sections), their row widget with its play button, the
// rows of the dashboard's open-sessions card and the open-session rows of the navigation
// panel. Controls only append actions.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "app/action.hpp"
#include "app/nav/nav_state.hpp"
#include "launch/session.hpp"
#include "model/data.hpp"
#include "theme/palette.hpp"

namespace calv {

// Stable sort by fully lower-cased name, byte by byte (equal names keep their order).
void sort_by_lower_name(std::vector<const Entry*>& list);
// Stable sort by `last_opened`, the most recent first.
void sort_by_last_opened(std::vector<const Entry*>& list);

// Live sessions: those whose status is not Ended.
std::size_t live_session_count(const std::vector<std::unique_ptr<Session>>& sessions);
// The state colour of a session: starting or informing warn, active ok, ended weak text.
Rgba session_state_colour(const Session& s, const Palette& p);

// The dashboard's two lists, each inside a card frame drawn by the caller.
void show_favorites_list(const EntryLookup& entries, std::vector<Action>& actions);
void show_recents_list(const EntryLookup& entries, std::vector<Action>& actions);
// The rows of a list; `list_id` tells the play buttons of two lists apart.
void show_list_row(std::span<const Entry* const> entries, std::string_view empty_text, bool show_date,
                   std::string_view list_id, std::vector<Action>& actions);

// The dashboard's open-sessions card: its header and one row per session.
void show_open_sessions_header();
void show_open_sessions_list(const Session& session, std::vector<Action>& actions);

// The navigation panel's open-session rows, one per session in tab order.
void show_open_session_row(const std::vector<std::unique_ptr<Session>>& sessions, const MainView& main_view,
                           std::vector<Action>& actions);

}  // namespace calv
