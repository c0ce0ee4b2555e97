/*
 * Decodes a Hextile rectangle tile by tile, left to right and then downwards. Each tile opens with
 * a flag byte announcing either raw pixels or a background fill with optional subrectangles on
 * top. Bytes are counted from the tile's full size even where it lies outside the frame, which
 * keeps the stream in step. The changed area is marked once, after the last tile.
 */
#include <algorithm>

#include "session/vnc/rfb_decoders.hpp"

namespace calv {

namespace {

constexpr std::uint8_t kRaw = 1;
constexpr std::uint8_t kBackgroundSpecified = 2;
constexpr std::uint8_t kForegroundSpecified = 4;
constexpr std::uint8_t kAnySubrects = 8;
constexpr std::uint8_t kSubrectsColoured = 16;

}  // namespace

Result<void> rfb_decode_hextile(RfbReader& in, WorkerFrame& f, const RfbRectHeader& r) {
  const std::uint8_t black[4] = {0, 0, 0, 0};
  const std::uint8_t white[4] = {255, 255, 255, 0};
  // Both colours live outside the loops because a tile that does not specify one reuses the value
  // of an earlier tile.
  std::uint32_t background = rfb_pixel(black);
  std::uint32_t foreground = rfb_pixel(white);
  const VncRect clip = rfb_clip(f, r.x, r.y, r.w, r.h);
  // Subrectangles are clipped to the frame, not to their tile; one that reaches past the
  // rectangle widens the changed area, so what is published matches what was drawn.
  VncRect painted = clip;
  for (std::uint32_t ty = 0; ty < r.h; ty += 16) {
    const std::uint32_t th = std::min<std::uint32_t>(16, r.h - ty);
    const std::uint32_t y = r.y + ty;
    for (std::uint32_t tx = 0; tx < r.w; tx += 16) {
      // A rectangle 40 pixels wide gives tiles of 16, 16 and 8.
      const std::uint32_t tw = std::min<std::uint32_t>(16, r.w - tx);
      const std::uint32_t x = r.x + tx;
      auto s = in.peek(1);
      if (!s) return fail(s.error());
      const std::uint8_t sub = (*s)[0];
      const VncRect tile = rfb_clip(f, x, y, tw, th);
      // The raw bit overrides the other flags, and such a tile leaves both colours as they were.
      if (sub & kRaw) {
        // The flag byte was only peeked, so it is counted again here: a full tile needs 1 + 16 x
        // 16 x 4 = 1025 bytes.
        const std::size_t need = 1 + std::size_t{tw} * th * 4;
        s = in.peek(need);
        if (!s) return fail(s.error());
        const std::uint8_t* p = s->data() + 1;
        // Source rows advance by the wire width tw, not the clipped width, so pixels cut off at
        // the right edge are skipped.
        for (std::uint32_t row = tile.y0; row < tile.y1; ++row)
          rfb_convert(p + (std::size_t{row - y} * tw + (tile.x0 - x)) * 4, f.at(tile.x0, row), tile.x1 - tile.x0);
        in.consume(need);
        continue;
      }
      const std::size_t head = 1 + (sub & kBackgroundSpecified ? 4 : 0) + (sub & kForegroundSpecified ? 4 : 0) +
                               (sub & kAnySubrects ? 1 : 0);
      s = in.peek(head);
      if (!s) return fail(s.error());
      const std::uint8_t* p = s->data() + 1;
      if (sub & kBackgroundSpecified) background = rfb_pixel(p), p += 4;
      if (sub & kForegroundSpecified) foreground = rfb_pixel(p), p += 4;
      const std::size_t count = sub & kAnySubrects ? *p : 0;
      in.consume(head);
      rfb_fill(f, tile, background);
      if (count == 0) continue;
      const bool coloured = sub & kSubrectsColoured;
      // The count is one byte, so this is at most 255 x 6 = 1530 bytes.
      const std::size_t need = count * (coloured ? 6 : 2);
      s = in.peek(need);
      if (!s) return fail(s.error());
      p = s->data();
      for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t colour = foreground;
        if (coloured) colour = rfb_pixel(p), p += 4;
        // Each nibble holds one value, with sizes stored less one: bytes 0x21 0x30 mean position
        // (2, 1), width 4 and height 1.
        const std::uint32_t sx = p[0] >> 4, sy = p[0] & 15, sw = (p[1] >> 4) + 1u, sh = (p[1] & 15) + 1u;
        p += 2;
        const VncRect area = rfb_clip(f, x + sx, y + sy, sw, sh);
        if (area.empty()) continue;
        rfb_fill(f, area, colour);
        painted = painted.empty() ? area : vnc_rect_union(painted, area);
      }
      in.consume(need);
    }
  }
  f.mark(painted);
  return {};
}

}  // namespace calv
