// The status toast: the latest status message floating at the bottom centre of the window,
// for messages the status bar does not show whole (longer than 90 characters) or while the
// status bar is hidden.
#pragma once

#include <chrono>
#include <optional>

#include "app/window/window_state.hpp"

namespace calv {

// How long a message stays as a toast: 15 seconds above 90 characters, else 6 seconds; none
// when the status bar is drawn and shows it (90 characters or fewer).
std::optional<std::chrono::seconds> toast_duration(const Status& status, bool status_bar_drawn);

// Draws the toast while the message is within its display time; the instant it ends (for a
// repaint then), or none when nothing is drawn.
std::optional<Clock::Mono> show_status_toast(const Status& status, Clock::Mono now, bool status_bar_drawn);

}  // namespace calv
