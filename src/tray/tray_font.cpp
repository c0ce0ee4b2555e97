/*
 * Loads TrueType faces through stb_truetype, measures text and blends it into a plain pixel
 * buffer. tray_font loads the text and icon faces once and shares them. Measuring and drawing walk
 * the text through the same each_glyph and use the same scale, so text_width equals the distance
 * the pen travels in tray_draw_text.
 */
#include "tray/tray_font.hpp"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/utf8.hpp"
#include "theme/command_output.hpp"
#include "theme/fonts.hpp"
#include "theme/icon_font.hpp"

namespace calv {

// The parsed face together with the file bytes it reads from. stb_truetype keeps a pointer into
// the bytes and copies nothing, so both live in one object, which copies of a TrayFont share.
struct TrayFont::Impl {
  std::vector<unsigned char> bytes;
  stbtt_fontinfo info{};
  float units = 1;  // ascender - descender, in font units
};

std::optional<TrayFont> TrayFont::parse(std::vector<unsigned char> bytes) {
  if (bytes.size() < 12) return std::nullopt;
  auto impl = std::make_shared<Impl>();
  // The bytes move to their final owner before stbtt_InitFont takes their address.
  impl->bytes = std::move(bytes);
  const int offset = stbtt_GetFontOffsetForIndex(impl->bytes.data(), 0);
  if (offset < 0 || static_cast<std::size_t>(offset) >= impl->bytes.size()) return std::nullopt;
  if (!stbtt_InitFont(&impl->info, impl->bytes.data(), offset)) return std::nullopt;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&impl->info, &ascent, &descent, &gap);
  if (ascent - descent <= 0) return std::nullopt;
  // The descender is normally negative, so the difference is the full line height. With ascent
  // 1900 and descent -500 it is 2400; at size 12 the scale is 0.005 and an advance of 1200 units
  // becomes 6 pixels.
  impl->units = static_cast<float>(ascent - descent);
  TrayFont f;
  f.impl = std::move(impl);
  return f;
}

namespace {

// Calls fn with the glyph index of each code point in order. Undecodable input becomes U+FFFD, and
// a character the face lacks yields glyph 0, which is measured and drawn like the others. The loop
// relies on decode_utf8 moving pos forward, on failure too.
template <typename Fn>
void each_glyph(const stbtt_fontinfo& info, std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0xFFFD;
    if (!decode_utf8(text, pos, cp)) cp = 0xFFFD;
    fn(stbtt_FindGlyphIndex(&info, static_cast<int>(cp)));
  }
}

std::uint8_t blend(std::uint8_t old, std::uint8_t colour, float coverage) {
  coverage = std::clamp(coverage, 0.0f, 1.0f);
  // Linear mix of the two channel values: old 100, colour 200 and coverage 0.5 give 150. The
  // fraction is cut off, not rounded.
  float v = static_cast<float>(old) + (static_cast<float>(colour) - static_cast<float>(old)) * coverage;
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

float TrayFont::text_width(std::string_view text, float size) const {
  const float scale = size / impl->units;
  float w = 0;
  each_glyph(impl->info, text, [&](int glyph) {
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&impl->info, glyph, &advance, &bearing);
    w += static_cast<float>(advance) * scale;
  });
  return w;
}

TrayCanvas::TrayCanvas(std::uint32_t w, std::uint32_t h, std::uint32_t rgb)
    : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4, 0) {
  fill(0, 0, w, h, rgb);
}

void TrayCanvas::fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t rgb) {
  // Clipping in signed 64-bit lets callers pass negative or oversized edges. A rectangle that is
  // empty or wholly outside ends with x0 >= x1 or y0 >= y1, and nothing is written.
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, width);
  y1 = std::min<std::int64_t>(y1, height);
  // The lowest byte of rgb comes first in memory: 0x112233 is stored as 33 22 11 00.
  const std::uint8_t px[4] = {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                              static_cast<std::uint8_t>(rgb >> 16), 0};
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* row = bytes.data() + (static_cast<std::size_t>(y) * width) * 4;
    for (std::int64_t x = x0; x < x1; ++x) std::copy(px, px + 4, row + x * 4);
  }
}

void tray_draw_text(TrayCanvas& canvas, const TrayFont& font, std::uint32_t rgb, std::string_view text, float x,
                    float size, float baseline) {
  const stbtt_fontinfo& info = font.impl->info;
  const float scale = size / font.impl->units;
  const std::uint8_t colour[3] = {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                                  static_cast<std::uint8_t>(rgb >> 16)};
  // Positions are split into a whole pixel and a fraction from 0 up to 1; the fraction goes to the
  // rasteriser. Floor keeps this true below zero: -0.25 becomes -1 and 0.75.
  const float base_floor = std::floor(baseline);
  const float shift_y = baseline - base_floor;
  float pen = x;
  std::vector<unsigned char> coverage;
  each_glyph(info, text, [&](int glyph) {
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
    const float pen_floor = std::floor(pen);
    const float shift_x = pen - pen_floor;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The box is relative to the pen on the baseline, so y0 is usually negative. The bitmap call
    // below must get the same scale and shifts, or its size would not fit the box.
    stbtt_GetGlyphBitmapBoxSubpixel(&info, glyph, scale, scale, shift_x, shift_y, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    // A space has an empty box: nothing is drawn, but the pen still advances.
    if (w > 0 && h > 0) {
      coverage.assign(static_cast<std::size_t>(w) * h, 0);
      stbtt_MakeGlyphBitmapSubpixel(&info, coverage.data(), w, h, w, scale, scale, shift_x, shift_y, glyph);
      const std::int64_t left = static_cast<std::int64_t>(pen_floor) + x0;
      const std::int64_t top = static_cast<std::int64_t>(base_floor) + y0;
      for (int gy = 0; gy < h; ++gy) {
        const std::int64_t py = top + gy;
        if (py < 0 || py >= canvas.height) continue;
        for (int gx = 0; gx < w; ++gx) {
          const std::int64_t px = left + gx;
          if (px < 0 || px >= canvas.width) continue;
          const float c = coverage[static_cast<std::size_t>(gy) * w + gx] / 255.0f;
          if (c <= 0) continue;
          std::uint8_t* p = canvas.bytes.data() + (static_cast<std::size_t>(py) * canvas.width + px) * 4;
          for (int ch = 0; ch < 3; ++ch) p[ch] = blend(p[ch], colour[ch], c);
        }
      }
    }
    // The pen keeps its fraction, so rounding does not add up: an advance of 6.4 takes it from 10
    // to 16.4 and then to 22.8.
    pen += static_cast<float>(advance) * scale;
  });
}

const TrayFonts& tray_font() {
  // call_once makes simultaneous first callers wait until both faces are loaded. The toolkit's
  // font is tried when the system has no match and also when the matched file does not parse.
  // Either face can still be empty, so callers have to test the optionals.
  static std::once_flag once;
  static TrayFonts fonts;
  std::call_once(once, [] {
    if (auto bytes = fc_match_font("sans-serif")) fonts.text = TrayFont::parse(std::move(*bytes));
    if (!fonts.text) {
      if (auto bytes = toolkit_text_font()) fonts.text = TrayFont::parse(std::move(*bytes));
    }
    std::span<const unsigned char> icons = icon_font_bytes();
    fonts.icons = TrayFont::parse(std::vector<unsigned char>(icons.begin(), icons.end()));
  });
  return fonts;
}

}  // namespace calv
