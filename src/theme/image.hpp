// An 8-bit RGBA picture, rows top to bottom, and its resampling with a three-lobe Lanczos filter.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rgba_image.hpp"

namespace calv {

// The Lanczos kernel with a = 3: sinc(x) sinc(x / 3) inside |x| < 3, zero outside.
double lanczos3(double x);

// Resamples to exactly width x height (each at least 1) with the three-lobe Lanczos filter,
// widened by the scale factor when shrinking so every source pixel counts. Colours are filtered
// premultiplied by alpha, so transparent pixels lend no colour to their neighbours; edges repeat
// the border pixels. Ringing is clamped to 0..255.
RgbaImage resample_lanczos3(const RgbaImage& src, int width, int height);

}  // namespace calv
