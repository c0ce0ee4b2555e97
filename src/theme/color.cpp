/*
 * Converts colours between unmultiplied and premultiplied 8-bit forms, scales them and hands them
 * to ImGui. Scaling an Rgba passes through the premultiplied form, so it takes on the rounding of
 * each step.
 */
#include "theme/color.hpp"

#include <algorithm>
#include <cmath>

namespace calv {

namespace {

// NaN fails the first test and gives 0; converting it, or an out-of-range float, would be
// undefined.
std::uint8_t channel(float v) {
  // Cut towards zero after the +0.5 (the caller adds it), then keep in range.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

}  // namespace

Premul premultiply(Rgba c) {
  auto mul = [&](std::uint8_t v) {
    // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
    return static_cast<std::uint8_t>((static_cast<unsigned>(v) * c.a + 127) / 255);
  };
  return Premul{mul(c.r), mul(c.g), mul(c.b), c.a};
}

Rgba unmultiply(Premul c) {
  if (c.a == 0) return Rgba{0, 0, 0, 0};
  auto div = [&](std::uint8_t v) {
    unsigned x = (static_cast<unsigned>(v) * 255 + c.a / 2) / c.a;
    // A channel above its alpha would overflow the byte: 200 at alpha 100 gives 510, kept at 255.
    return static_cast<std::uint8_t>(std::min(x, 255u));
  };
  return Rgba{div(c.r), div(c.g), div(c.b), c.a};
}

Premul scaled(Premul c, float k) {
  return Premul{channel(c.r * k + 0.5f), channel(c.g * k + 0.5f), channel(c.b * k + 0.5f),
                channel(c.a * k + 0.5f)};
}

Rgba scaled(Rgba c, float k) { return unmultiply(scaled(premultiply(c), k)); }

ImVec4 to_imvec4(Rgba c) {
  return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

ImVec4 to_imvec4(Premul c) {
  if (c.a == 0) return ImVec4(0, 0, 0, 0);
  float a = c.a / 255.0f;
  auto un = [&](std::uint8_t v) { return std::min(1.0f, v / 255.0f / a); };
  return ImVec4(un(c.r), un(c.g), un(c.b), a);
}

ImU32 to_imu32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

}  // namespace calv
