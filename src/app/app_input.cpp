// What the window shell hands to the App outside the frame: the raw input before it is
// applied (where the AI's virtual input and the presses the X server saw enter), and the
// window pictures it took.
#include "app/app.hpp"

namespace calv {

void App::raw_input_hook(FrameInput& input) {
  // The AI's virtual pointer and keyboard enter here, after the window's own events, so the
  // person and the AI drive the one input path.
  if (take_ai_input(ai, input) && waker) waker->request_repaint();
  // So do the presses the X server saw inside the window, those on outside windows included.
  take_window_presses(input);
}

void App::on_screenshot(const std::shared_ptr<const RgbaImage>& image) {
  if (!shot.shot_picture) shot.shot_picture = image;
}

}  // namespace calv
