// The lock screen: the central panel while no data is loaded. It names why: the master
// password is awaited, or the data file could not be read (its message instead of the
// password form). The password form comes with the unlocking work.
#pragma once

#include "app/document/document.hpp"

namespace calv {

void show_lock_screen_panel(const DocumentState& doc);

}  // namespace calv
