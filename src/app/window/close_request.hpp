// A request to close the window (its close button, the window manager): let through when the
// person chose to quit, in the screenshot mode, or when the settings say the button quits;
// otherwise the window is minimised. A window without data never closes by its button.
// Hiding to the tray instead of minimising comes with the tray icon.
#pragma once

#include "app/window/window_state.hpp"
#include "model/settings.hpp"
#include "shell/shell_client.hpp"

namespace calv {

// `settings` is null while no data is loaded.
void handle_close_request(ShellFrame& frame, const WindowState& window, const Settings* settings,
                          bool screenshot_mode);

}  // namespace calv
