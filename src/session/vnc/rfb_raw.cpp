#include <algorithm>

#include "session/vnc/rfb_decoders.hpp"

namespace calv {

Result<void> rfb_decode_raw(RfbReader& in, WorkerFrame& f, const RfbRectHeader& r) {
  const std::uint64_t row_bytes = std::uint64_t{r.w} * 4;
  const VncRect clip = rfb_clip(f, r.x, r.y, r.w, r.h);
  if (clip.empty()) return in.discard(row_bytes * r.h);
  const std::size_t keep = clip.x1 - clip.x0;
  for (std::uint32_t y = clip.y0; y < clip.y1; ++y) {
    std::uint8_t* dst = f.at(clip.x0, y);
    std::size_t left = r.w;  // pixels of this row still in the stream
    std::size_t stored = 0;
    while (left > 0) {
      // Convert straight from the reader's buffer: no row copy.
      auto s = in.peek(4);
      if (!s) return fail(s.error());
      std::size_t k = std::min(left, s->size() / 4);
      std::size_t store = stored < keep ? std::min(k, keep - stored) : 0;
      rfb_convert(s->data(), dst + stored * 4, store);
      stored += store;
      in.consume(k * 4);
      left -= k;
    }
  }
  // Rows below the frame are read and dropped.
  if (auto d = in.discard(row_bytes * (r.h - (clip.y1 - clip.y0))); !d) return d;
  f.mark(clip);
  return {};
}

}  // namespace calv
