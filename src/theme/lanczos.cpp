/*
 * Resizes a picture in two one-dimensional passes, first across the rows and then down the
 * columns, which costs far less than filtering in two dimensions at once. make_taps prepares the
 * source range and weights for each destination index of an axis, and the passes only form
 * weighted sums from them. Values stay in floating point between the passes, so rounding and
 * clamping happen once, at the end.
 */
#include "theme/image.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace calv {

double lanczos3(double x) {
  x = std::fabs(x);
  // The formula below is 0/0 at zero, where its limit is 1.
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  // Negative between 1 and 2: at 1.5 it gives about -0.135. Such weights keep edges crisp but let
  // sums overshoot, so results are clamped later.
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

namespace {

// For one axis: per destination index, the source indices and their normalised weights.
struct Taps {
  std::vector<int> first;    // first source index of each destination index
  std::vector<int> count;
  std::vector<double> weights;  // count[i] weights per destination, packed
  // Where a destination's weights start: weights[offset[i] + k] belongs to source index first[i] +
  // k, for k below count[i].
  std::vector<int> offset;
};

// Both sizes must be at least 1, which the caller ensures. Shrinking 4 to 2 gives scale 2 and a
// support of 6 source pixels; enlarging 2 to 4 gives scale 0.5 but keeps the support at 3.
Taps make_taps(int src, int dst) {
  Taps t;
  const double scale = static_cast<double>(src) / dst;
  const double filter_scale = std::max(scale, 1.0);
  const double support = 3.0 * filter_scale;
  t.first.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  std::vector<double> local;
  for (int i = 0; i < dst; ++i) {
    // Pixel centres sit at half positions. From 4 to 2, destination 0 is centred at 1.0, the
    // border between source pixels 0 and 1; without the halves the picture would shift.
    const double center = (i + 0.5) * scale;
    const int lo = static_cast<int>(std::floor(center - support));
    const int hi = static_cast<int>(std::ceil(center + support));
    // Clamped indices fold onto the border pixel, so weights are gathered per source index.
    const int first = std::clamp(lo, 0, src - 1);
    const int last = std::clamp(hi, 0, src - 1);
    local.assign(static_cast<std::size_t>(last - first + 1), 0.0);
    double sum = 0.0;
    for (int j = lo; j <= hi; ++j) {
      const double w = lanczos3((j + 0.5 - center) / filter_scale);
      if (w == 0.0) continue;
      // In that example j runs from -5 to 7, and the weights of all negative j add up on pixel 0.
      local[static_cast<std::size_t>(std::clamp(j, 0, src - 1) - first)] += w;
      sum += w;
    }
    if (sum == 0.0) {  // cannot happen with a = 3, but never divide by zero
      local.assign(local.size(), 0.0);
      local[static_cast<std::size_t>(std::clamp(static_cast<int>(center), first, last) - first)] = 1.0;
      sum = 1.0;
    }
    t.first[i] = first;
    t.count[i] = static_cast<int>(local.size());
    t.offset[i] = static_cast<int>(t.weights.size());
    // Dividing by the sum makes the weights total 1, so a flat area keeps its value.
    for (double w : local) t.weights.push_back(w / sum);
  }
  return t;
}

}  // namespace

RgbaImage resample_lanczos3(const RgbaImage& src, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  RgbaImage out(width, height);
  // The size check also keeps the loops below from reading past a buffer shorter than its
  // dimensions claim.
  if (src.width <= 0 || src.height <= 0 ||
      src.pixels.size() < static_cast<std::size_t>(src.width) * src.height * 4)
    return out;  // nothing to sample: transparent

  // Premultiplied floating-point copy of the source.
  const std::size_t n = static_cast<std::size_t>(src.width) * src.height;
  std::vector<float> pm(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const float a = src.pixels[i * 4 + 3] / 255.0f;
    // Colour 200 at alpha 51 is stored as 40; the last step restores it as 40 * 255 / 51 = 200.
    pm[i * 4 + 0] = src.pixels[i * 4 + 0] * a;
    pm[i * 4 + 1] = src.pixels[i * 4 + 1] * a;
    pm[i * 4 + 2] = src.pixels[i * 4 + 2] * a;
    pm[i * 4 + 3] = src.pixels[i * 4 + 3];
  }

  // Horizontal pass: src.height rows of `width` pixels.
  const Taps tx = make_taps(src.width, width);
  // Already the new width but still the source height, so the vertical pass steps through it by
  // the new width.
  std::vector<float> mid(static_cast<std::size_t>(width) * src.height * 4);
  for (int y = 0; y < src.height; ++y) {
    const float* row = &pm[static_cast<std::size_t>(y) * src.width * 4];
    float* dst = &mid[static_cast<std::size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      const double* w = &tx.weights[static_cast<std::size_t>(tx.offset[x])];
      for (int k = 0; k < tx.count[x]; ++k) {
        const float* p = row + static_cast<std::size_t>(tx.first[x] + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      for (int c = 0; c < 4; ++c) dst[x * 4 + c] = static_cast<float>(acc[c]);
    }
  }

  // Vertical pass, then back to unmultiplied 8-bit.
  const Taps ty = make_taps(src.height, height);
  for (int y = 0; y < height; ++y) {
    const double* w = &ty.weights[static_cast<std::size_t>(ty.offset[y])];
    for (int x = 0; x < width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < ty.count[y]; ++k) {
        const float* p = &mid[(static_cast<std::size_t>(ty.first[y] + k) * width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      std::uint8_t* o = out.px(x, y);
      const double a = std::clamp(acc[3], 0.0, 255.0);
      const double a8 = std::round(a);
      o[3] = static_cast<std::uint8_t>(a8);
      // Alpha that rounds to zero ends here, so the division below has a divisor of at least 0.5.
      if (a8 <= 0.0) {
        o[0] = o[1] = o[2] = 0;
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        // Divides by the unrounded alpha, so rounding it to 8 bits does not tint faint pixels.
        const double v = acc[c] * 255.0 / a;
        o[c] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
      }
    }
  }
  return out;
}

}  // namespace calv
