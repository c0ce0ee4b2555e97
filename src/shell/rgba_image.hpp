// An 8-bit RGBA picture, rows top to bottom: window screenshots, icons, textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace calv {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  bool valid() const {
    return width > 0 && height > 0 &&
           pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }
  // The pixel at (x, y) as 0xRRGGBBAA.
  std::uint32_t at(int x, int y) const;
};

// Writes the picture as a PNG file; the error is a French sentence.
Result<void> save_png(const RgbaImage& image, const std::string& path);

}  // namespace calv
