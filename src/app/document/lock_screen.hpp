// The lock screen: the central panel while no data is loaded. It asks for the master password
// and counts the failed attempts, names the sessions still running behind it, or shows why
// the data file could not be read at start (in place of the password form).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document.hpp"
#include "base/waker.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// Shown in place of the button while the key is being derived.
inline constexpr const char* kUnlockingText = "Déverrouillage en cours…";

// Draws the lock screen; true when an unlock attempt was asked for in this frame (Enter or
// the "Déverrouiller" button). `hidden_sessions`: names of the sessions still running.
bool show_lock_screen_panel(DocumentState& doc, const std::vector<std::string>& hidden_sessions,
                            std::vector<UiElement>& elements);

// The note on the sessions hidden behind the lock screen; empty without any.
std::string hidden_sessions_note(const std::vector<std::string>& names);

// Starts an unlock attempt with the password typed, unless one is running: the checks that
// cost nothing at once (a refusal counts as a failed attempt), then the key derivation on a
// worker thread that asks `waker` for a frame once done. The field is zeroed either way.
void start_unlock(DocumentState& doc, const std::shared_ptr<Waker>& waker);

// The end of the running attempt, once it came: the data on success (the error, the count and
// the field cleared), else nothing, with the error "{} (tentative {})" after a failure.
std::optional<Data> poll_unlock(DocumentState& doc);

}  // namespace calv
