#include "session/x11/window_grabber.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace calv {

std::optional<RgbaImage> grab_window_frame(XWindow container) {
  const std::vector<XWindow> children = x11_children(container);
  return x11_capture_window(children.empty() ? container : children.back());
}

FrameGrabber window_frame_grabber(XWindow container) {
  return FrameGrabber([container] { return grab_window_frame(container); });
}

std::optional<RgbaImage> crop_picture(const RgbaImage& picture, const CropRect& crop) {
  const std::uint32_t x1 = std::min<std::uint32_t>(crop.x1, static_cast<std::uint32_t>(picture.width));
  const std::uint32_t y1 = std::min<std::uint32_t>(crop.y1, static_cast<std::uint32_t>(picture.height));
  if (std::uint64_t{crop.x0} + 1 >= x1 || std::uint64_t{crop.y0} + 1 >= y1) return std::nullopt;
  RgbaImage out(static_cast<int>(x1 - crop.x0), static_cast<int>(y1 - crop.y0));
  const std::size_t row = static_cast<std::size_t>(out.width) * 4;
  for (int y = 0; y < out.height; ++y)
    std::memcpy(out.px(0, y), picture.px(static_cast<int>(crop.x0), static_cast<int>(crop.y0) + y), row);
  return out;
}

FrameGrabber app_window_frame_grabber(std::shared_ptr<VideoCrop> crop, XWindow window) {
  return FrameGrabber([crop = std::move(crop), window]() -> std::optional<RgbaImage> {
    std::optional<RgbaImage> picture = x11_capture_window(window);
    if (!picture) return std::nullopt;
    std::optional<CropRect> rect;
    {
      std::lock_guard lock(crop->mutex);
      rect = crop->rect;
    }
    if (!rect) return picture;
    return crop_picture(*picture, *rect);
  });
}

}  // namespace calv
