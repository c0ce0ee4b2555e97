#include <algorithm>

#include "session/vnc/rfb_decoders.hpp"

namespace calv {

Result<void> rfb_decode_copyrect(RfbReader& in, WorkerFrame& f, const RfbRectHeader& r) {
  auto sx = in.read_u16_be();
  if (!sx) return fail(sx.error());
  auto sy = in.read_u16_be();
  if (!sy) return fail(sy.error());
  const VncRect clip = rfb_clip(f, r.x, r.y, r.w, r.h);
  if (clip.empty()) return {};
  // The source is copied first, so a source overlapping the destination (a scroll) reads the
  // picture as it was. Only the visible part of the destination is built. Source rows past the
  // bottom repeat the last row; columns run on through the frame in memory order and whatever
  // falls past its end is zero.
  const std::size_t cw = clip.x1 - clip.x0, ch = clip.y1 - clip.y0;
  const std::size_t total = std::size_t{f.width} * f.height;
  f.copy_block.resize(cw * ch * 4);
  for (std::size_t i = 0; i < ch; ++i) {
    std::size_t row = std::min<std::size_t>(std::size_t{*sy} + i, f.height - 1);
    std::size_t start = row * f.width + std::min<std::size_t>(*sx, f.width);
    std::size_t run = std::min(cw, total - start);
    std::uint8_t* dst = f.copy_block.data() + i * cw * 4;
    std::memcpy(dst, f.pixels.data() + start * 4, run * 4);
    std::memset(dst + run * 4, 0, (cw - run) * 4);
  }
  for (std::size_t i = 0; i < ch; ++i)
    std::memcpy(f.at(clip.x0, clip.y0 + static_cast<std::uint32_t>(i)), f.copy_block.data() + i * cw * 4, cw * 4);
  f.mark(clip);
  return {};
}

}  // namespace calv
