/*
 * Captures an X window, or the topmost window inside a container, and wraps this as frame grabbers
 * that hand their spare pixel buffer down to the capture. The children or the crop are read afresh
 * at each call, so a change shows in the next picture.
 */
#include "session/x11/window_grabber.hpp"

#include <vector>

namespace calv {

std::optional<RgbaImage> grab_window_frame(XWindow container, std::vector<std::uint8_t> storage) {
  const std::vector<XWindow> children = x11_children(container);
  return x11_capture_window(children.empty() ? container : children.back(), std::nullopt, std::move(storage));
}

FrameGrabber window_frame_grabber(XWindow container) {
  return FrameGrabber::recycling(
      [container](std::vector<std::uint8_t>& spare) { return grab_window_frame(container, std::move(spare)); });
}

FrameGrabber app_window_frame_grabber(std::shared_ptr<VideoCrop> crop, XWindow window) {
  return FrameGrabber::recycling([crop = std::move(crop), window](std::vector<std::uint8_t>& spare)
                                     -> std::optional<RgbaImage> {
    std::optional<CropRect> rect;
    {
      // Held only to copy the rectangle, so a slow capture does not block the thread that moves
      // the crop.
      std::lock_guard lock(crop->mutex);
      rect = crop->rect;
    }
    std::optional<RgbaImage> picture = x11_capture_window(window, rect, std::move(spare));
    if (rect && picture && (picture->width < 2 || picture->height < 2)) return std::nullopt;
    return picture;
  });
}

}  // namespace calv
