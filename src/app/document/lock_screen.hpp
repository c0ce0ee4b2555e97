// The lock screen: the central panel while no data is loaded. It asks for the master password
// and counts the failed attempts, names the sessions still running behind it, or shows why
// the data file could not be read at start (in place of the password form).
#pragma once

#include <string>
#include <vector>

#include "app/document/document.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// Draws the lock screen; true when an unlock attempt was asked for in this frame (Enter or
// the "Déverrouiller" button). `hidden_sessions`: names of the sessions still running.
bool show_lock_screen_panel(DocumentState& doc, const std::vector<std::string>& hidden_sessions,
                            std::vector<UiElement>& elements);

// The note on the sessions hidden behind the lock screen; empty without any.
std::string hidden_sessions_note(const std::vector<std::string>& names);

// One unlock attempt with the password typed: the data on success (the error, the count and
// the field cleared), else the error "{} (tentative {})". The field is zeroed either way.
std::optional<Data> try_unlock(DocumentState& doc);

}  // namespace calv
