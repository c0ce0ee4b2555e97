// The tray icon's picture: the logo scaled to the icon's edge and turned into the bytes the
// X server takes for a 32-bit ARGB window or a 24-bit one over dark grey.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rgba_image.hpp"

namespace calv {

// Blue, green, red, alpha per pixel. With `argb` the colours are premultiplied by alpha;
// without, they are composited over grey 48 and the fourth byte is 255.
std::vector<std::uint8_t> tray_icon_pixels(const RgbaImage& image, bool argb);

// Scales `image` to edge x edge with a triangle (linear) filter (a copy when the sizes are
// equal), then converts it as above.
std::vector<std::uint8_t> tray_draw_icon(const RgbaImage& image, std::uint32_t edge, bool argb);

// The scaling alone.
RgbaImage tray_scale_triangle(const RgbaImage& image, int width, int height);

}  // namespace calv
