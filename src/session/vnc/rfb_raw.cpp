#include <algorithm>

#include "session/vnc/rfb_decoders.hpp"

namespace calv {

Result<void> rfb_decode_raw(RfbReader& in, WorkerFrame& f, const RfbRectHeader& r) {
  const std::uint64_t row_bytes = std::uint64_t{r.w} * 4;
  const VncRect clip = rfb_clip(f, r.x, r.y, r.w, r.h);
  if (clip.empty()) return in.discard(row_bytes * r.h);
  const std::size_t keep = clip.x1 - clip.x0;
  const std::size_t rows = clip.y1 - clip.y0;
  if (keep == r.w) {
    // Every pixel of each row lands in the frame: the wire bytes are read in place and
    // converted there. Whole-width rows are contiguous, so they go in batches of about 256 KiB
    // that are still in the cache when converted.
    const bool contiguous = r.w == f.width;
    const std::size_t batch = contiguous ? std::max<std::size_t>(1, (256 << 10) / row_bytes) : 1;
    for (std::size_t done = 0; done < rows;) {
      const std::size_t n = std::min(batch, rows - done);
      std::uint8_t* dst = f.at(clip.x0, clip.y0 + static_cast<std::uint32_t>(done));
      if (auto rd = in.read_exact(dst, n * row_bytes); !rd) return rd;
      rfb_convert_bulk(dst, dst, n * keep);
      done += n;
    }
    if (auto d = in.discard(row_bytes * (r.h - rows)); !d) return d;
    f.mark(clip);
    return {};
  }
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
  if (auto d = in.discard(row_bytes * (r.h - rows)); !d) return d;
  f.mark(clip);
  return {};
}

}  // namespace calv
