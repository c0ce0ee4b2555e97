// A request to close the window: hidden to the tray or minimised, as the settings say,
// unless the person chose to quit. A locked window never closes by its close button.
#include "app/app.hpp"

namespace calv {

using namespace std::chrono_literals;

void App::handle_close_request(ShellFrame& frame) {
  if (!frame.close_requested() || quitting || screenshot_path) return;
  bool locked_or_absent = !data.has_value();
  if (!locked_or_absent && !data->settings.close_minimizes) return;  // the close goes ahead
  frame.send(vc::CancelClose{});
  bool to_tray = tray_state == TrayState::Docked && main_window_id &&
                 (locked_or_absent || data->settings.close_to_tray);
  if (to_tray) {
    tray_hide_at = now() + 100ms;
    frame.request_repaint_after(110ms);
  } else {
    frame.send(vc::Minimize{});
  }
}

void App::raw_input_hook(FrameInput&) {
  // The AI's virtual pointer and keyboard are injected here once the AI control exists;
  // until then its queue only ever holds what shut-down delivers to sessions.
}

void App::on_screenshot(const std::shared_ptr<const RgbaImage>& image) {
  if (!shot_picture) shot_picture = image;
}

}  // namespace calv
