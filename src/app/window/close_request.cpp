/*
 * Decides what a close request becomes and sends the window commands that go with it.
 */
#include "app/window/close_request.hpp"

namespace calv {

CloseOutcome handle_close_request(ShellFrame& frame, const WindowState& window, const Settings* settings,
                                  bool screenshot_mode, bool tray_ready) {
  if (!frame.close_requested() || window.quitting || screenshot_mode) return CloseOutcome::Closes;
  if (settings && !settings->close_minimizes) return CloseOutcome::Closes;
  // Needed for both outcomes below, or the window would still close. Hiding is left to the caller,
  // while minimising is sent here.
  frame.send(vc::CancelClose{});
  if (tray_ready && (!settings || settings->close_to_tray)) return CloseOutcome::HideToTray;
  frame.send(vc::Minimize{});
  return CloseOutcome::Minimized;
}

}  // namespace calv
