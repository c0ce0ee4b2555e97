// Colours of the interface: 8-bit sRGB with unmultiplied alpha, as the palettes give them, and
// the premultiplied form in which the look's arithmetic ("this colour at 60 %") is defined.
#pragma once

#include <cstdint>

#include <imgui.h>

namespace calv {

// sRGB, unmultiplied alpha.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// sRGB with every colour channel already multiplied by alpha.
struct Premul {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend constexpr bool operator==(const Premul&, const Premul&) = default;
};

// 0xRRGGBB, opaque.
constexpr Rgba rgb_hex(std::uint32_t hex) {
  return Rgba{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
              static_cast<std::uint8_t>(hex), 255};
}
constexpr Rgba rgba_hex(std::uint32_t hex, std::uint8_t alpha) {
  Rgba c = rgb_hex(hex);
  c.a = alpha;
  return c;
}
constexpr Rgba grey(std::uint8_t level) { return Rgba{level, level, level, 255}; }

Premul premultiply(Rgba c);
// Back to unmultiplied, each channel rounded to the nearest whole value (alpha 0 gives
// transparent black).
Rgba unmultiply(Premul c);

// Every channel, alpha included, times k plus 0.5, cut to a whole number and kept in 0..255.
// For an opaque colour and k < 1 this is the same colour at k opacity; for k > 1 a brighter
// opaque colour.
Premul scaled(Premul c, float k);
// The same rule applied to an unmultiplied colour (premultiply, scale, unmultiply).
Rgba scaled(Rgba c, float k);

// ImGui blends unmultiplied colours (source alpha, one minus source alpha), so a premultiplied
// colour is handed over divided by its alpha, without rounding through 8 bits.
ImVec4 to_imvec4(Rgba c);
ImVec4 to_imvec4(Premul c);
ImU32 to_imu32(Rgba c);

}  // namespace calv
