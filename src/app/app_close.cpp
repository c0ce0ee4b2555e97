// A request to close the window: hidden to the tray or minimised, as the settings say,
// unless the person chose to quit. A locked window never closes by its close button.
#include "app/app.hpp"
#include "app/pending_subsystems.hpp"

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

void App::raw_input_hook(FrameInput& input) {
  // The AI's virtual pointer and keyboard enter here, after the window's own events, so
  // the person and the AI drive the one input path. One batch per frame: a click and the
  // next move must not merge into one frame's state.
  ai_frame = false;
  while (!ai_input.empty()) {
    AiInputItem item = std::move(ai_input.front());
    ai_input.pop_front();
    if (item.for_session) {
      deliver_session_input(*this, item.session, item.bytes);
      continue;
    }
    for (InputEvent& e : item.events) input.events.push_back(std::move(e));
    input.from_ai = true;
    ai_frame = true;
    break;
  }
  if (!ai_input.empty() && waker) waker->request_repaint();
}

void App::on_screenshot(const std::shared_ptr<const RgbaImage>& image) {
  if (!shot_picture) shot_picture = image;
}

}  // namespace calv
