// The popup's typefaces and its text painter: TrueType outlines rasterised to coverage and
// blended into a blue-green-red-unused pixel buffer, without the GUI toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace calv {

class TrayFont {
 public:
  // Nothing when the bytes are no TrueType/OpenType font (face 0).
  static std::optional<TrayFont> parse(std::vector<unsigned char> bytes);

  // Width in pixels of `text` at `size` pixels: the advance widths, no kerning.
  float text_width(std::string_view text, float size) const;

  struct Impl;
  std::shared_ptr<const Impl> impl;
};

struct TrayFonts {
  std::optional<TrayFont> text;   // the system's sans-serif, or the toolkit's own
  std::optional<TrayFont> icons;  // the built-in icon font
};

// Created on first use (thread-safe) and kept for the process.
const TrayFonts& tray_font();

// A pixel buffer: `width` x `height` pixels of 4 bytes (blue, green, red, unused).
struct TrayCanvas {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  TrayCanvas(std::uint32_t w, std::uint32_t h, std::uint32_t rgb);
  // Fills the rectangle [x0, x1) x [y0, y1), clipped to the canvas.
  void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t rgb);
};

// Draws `text` with its baseline at `baseline` and the pen starting at `x`, `size` pixels
// high, in `rgb` (0xRRGGBB). Pixels outside the canvas are left out.
void tray_draw_text(TrayCanvas& canvas, const TrayFont& font, std::uint32_t rgb, std::string_view text, float x,
                    float size, float baseline);

}  // namespace calv
