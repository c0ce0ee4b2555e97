#include "app/window/close_request.hpp"

namespace calv {

void handle_close_request(ShellFrame& frame, const WindowState& window, const Settings* settings,
                          bool screenshot_mode) {
  if (!frame.close_requested() || window.quitting || screenshot_mode) return;
  if (settings && !settings->close_minimizes) return;  // the close goes ahead
  frame.send(vc::CancelClose{});
  frame.send(vc::Minimize{});
}

}  // namespace calv
