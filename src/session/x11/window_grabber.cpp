#include "session/x11/window_grabber.hpp"

#include <vector>

namespace calv {

std::optional<RgbaImage> grab_window_frame(XWindow container) {
  const std::vector<XWindow> children = x11_children(container);
  return x11_capture_window(children.empty() ? container : children.back());
}

FrameGrabber window_frame_grabber(XWindow container) {
  return FrameGrabber([container] { return grab_window_frame(container); });
}

}  // namespace calv
