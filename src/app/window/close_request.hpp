// A request to close the window (its close button, the window manager): let through when the
// person chose to quit, in the screenshot mode, or when the settings say the button quits;
// otherwise the window hides into the tray (when a tray holds the icon and the settings ask
// for it, or whenever no data is loaded) or is minimised. A window without data never closes
// by its button.
#pragma once

#include "app/window/window_state.hpp"
#include "model/settings.hpp"
#include "shell/shell_client.hpp"

namespace calv {

enum class CloseOutcome { Closes, HideToTray, Minimized };

// `settings` is null while no data is loaded; `tray_ready`: the tray icon is docked, held by
// a tray host, and the main window's id is known. A `Closes` outcome also covers frames
// without a close request.
CloseOutcome handle_close_request(ShellFrame& frame, const WindowState& window, const Settings* settings,
                                  bool screenshot_mode, bool tray_ready);

}  // namespace calv
