// An 8-bit RGBA picture, rows top to bottom: the logo, window icons, screenshots, textures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace calv {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, unmultiplied alpha

  RgbaImage() = default;
  RgbaImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0) {}

  bool valid() const {
    return width > 0 && height > 0 &&
           pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }
  // The four bytes of the pixel at (x, y).
  std::uint8_t* px(int x, int y) { return &pixels[offset(x, y)]; }
  const std::uint8_t* px(int x, int y) const { return &pixels[offset(x, y)]; }
  // The pixel at (x, y) as 0xRRGGBBAA.
  std::uint32_t rgba_at(int x, int y) const {
    const std::uint8_t* p = px(x, y);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
  }

 private:
  std::size_t offset(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  }
};

}  // namespace calv
