// What the window shell hands to the App outside the frame: the raw input before it is
// applied (where the AI's virtual input enters), and the window pictures it took.
#include "app/app.hpp"

namespace calv {

void App::raw_input_hook(FrameInput& input) {
  // The AI's virtual pointer and keyboard enter here, after the window's own events, so the
  // person and the AI drive the one input path.
  if (take_ai_input(ai, input) && waker) waker->request_repaint();
}

void App::on_screenshot(const std::shared_ptr<const RgbaImage>& image) {
  if (!shot.shot_picture) shot.shot_picture = image;
}

}  // namespace calv
