// An 8-bit RGBA picture, rows top to bottom, and its resampling with a three-lobe Lanczos filter.
#pragma once

#include <cstdint>
#include <vector>

namespace calv {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, unmultiplied alpha

  RgbaImage() = default;
  RgbaImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0) {}
  std::uint8_t* at(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const std::uint8_t* at(int x, int y) const {
    return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
  }
};

// The Lanczos kernel with a = 3: sinc(x) sinc(x / 3) inside |x| < 3, zero outside.
double lanczos3(double x);

// Resamples to exactly width x height (each at least 1) with the three-lobe Lanczos filter,
// widened by the scale factor when shrinking so every source pixel counts. Colours are filtered
// premultiplied by alpha, so transparent pixels lend no colour to their neighbours; edges repeat
// the border pixels. Ringing is clamped to 0..255.
RgbaImage resample_lanczos3(const RgbaImage& src, int width, int height);

}  // namespace calv
