/*
 * Scales a straight-alpha picture and turns it into the bytes of an X image. tray_draw_icon scales
 * first and converts last, because the conversion premultiplies or flattens the colours while the
 * scaler expects and returns straight alpha. Scaling takes two passes, along the rows into a float
 * buffer and then down its columns, each driven by weights computed once per axis.
 */
#include "tray/tray_icon_pixels.hpp"

#include <algorithm>
#include <cmath>

namespace calv {

std::vector<std::uint8_t> tray_icon_pixels(const RgbaImage& image, bool argb) {
  std::vector<std::uint8_t> out(image.pixels.size());
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    const unsigned r = image.pixels[i], g = image.pixels[i + 1], b = image.pixels[i + 2], a = image.pixels[i + 3];
    auto conv = [&](unsigned c) -> std::uint8_t {
      // Colour 200 at alpha 128 gives 25600 / 255 = 100 with argb, and (25600 + 48 * 127) / 255 =
      // 124 over the grey.
      return static_cast<std::uint8_t>(argb ? c * a / 255 : (c * a + 48 * (255 - a)) / 255);
    };
    out[i] = conv(b);
    out[i + 1] = conv(g);
    out[i + 2] = conv(r);
    out[i + 3] = static_cast<std::uint8_t>(argb ? a : 255);
  }
  return out;
}

namespace {

// Weights of a triangle filter for one axis, widened by the scale when shrinking.
struct Taps {
  std::vector<std::vector<std::pair<int, float>>> of;
};

// Shrinking 4 pixels to 2 gives scale and support 2. Output 0 is centred at 0.5, so sources -1 to
// 2 weigh 0.25, 0.75, 0.75, 0.25, and half of that once normalised. When enlarging, support stays
// 1.
Taps triangle_taps(int src, int dst) {
  Taps t;
  t.of.resize(static_cast<std::size_t>(dst));
  const double scale = static_cast<double>(src) / dst;
  const double support = std::max(1.0, scale);
  for (int i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    const int lo = static_cast<int>(std::floor(centre - support)), hi = static_cast<int>(std::ceil(centre + support));
    double sum = 0;
    std::vector<std::pair<int, float>> taps;
    for (int s = lo; s <= hi; ++s) {
      const double w = std::max(0.0, 1.0 - std::abs((s - centre) / support));
      if (w <= 0) continue;
      // Positions past an edge reuse the edge pixel, so one index may occur twice in a list; both
      // shares are added.
      taps.emplace_back(std::clamp(s, 0, src - 1), static_cast<float>(w));
      sum += w;
    }
    // The weights must add up to 1, or flat areas would change brightness.
    for (auto& [s, w] : taps) w = static_cast<float>(w / sum);
    t.of[static_cast<std::size_t>(i)] = std::move(taps);
  }
  return t;
}

}  // namespace

RgbaImage tray_scale_triangle(const RgbaImage& image, int width, int height) {
  width = std::max(width, 1);
  // A size of 0 would divide by zero in triangle_taps.
  height = std::max(height, 1);
  if (!image.valid()) return RgbaImage(width, height);
  if (image.width == width && image.height == height) return image;
  const Taps tx = triangle_taps(image.width, width), ty = triangle_taps(image.height, height);
  // Premultiplied, so transparent pixels lend no colour to their neighbours.
  std::vector<float> mid(static_cast<std::size_t>(width) * image.height * 4, 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (auto [s, w] : tx.of[static_cast<std::size_t>(x)]) {
        const std::uint8_t* p = image.px(s, y);
        const float a = p[3] / 255.0f;
        acc[0] += p[0] * a * w;
        acc[1] += p[1] * a * w;
        acc[2] += p[2] * a * w;
        acc[3] += p[3] * w;
      }
      std::copy(acc, acc + 4, &mid[(static_cast<std::size_t>(y) * width + x) * 4]);
    }
  }
  RgbaImage out(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (auto [s, w] : ty.of[static_cast<std::size_t>(y)]) {
        const float* p = &mid[(static_cast<std::size_t>(s) * width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * w;
      }
      std::uint8_t* o = out.px(x, y);
      const float a = acc[3];
      for (int c = 0; c < 3; ++c) {
        // Undoes the premultiplication; zero alpha has no colour to recover and would divide by
        // zero.
        o[c] = a > 0 ? static_cast<std::uint8_t>(std::clamp(acc[c] / (a / 255.0f), 0.0f, 255.0f)) : 0;
      }
      o[3] = static_cast<std::uint8_t>(std::clamp(a + 0.5f, 0.0f, 255.0f));
    }
  }
  return out;
}

std::vector<std::uint8_t> tray_draw_icon(const RgbaImage& image, std::uint32_t edge, bool argb) {
  const int e = static_cast<int>(std::max<std::uint32_t>(edge, 1));
  return tray_icon_pixels(tray_scale_triangle(image, e, e), argb);
}

}  // namespace calv
