// The worker's own copy of the remote screen and the conversion of wire pixels into it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "session/vnc/vnc_shared.hpp"

namespace calv {

struct WorkerFrame {
  bool dirty = false;
  VncRect area;                      // union of the changes since the last publication
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, RGBA
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> copy_block;  // CopyRect's source copy, kept between rectangles

  // A new screen of w x h pixels, all zero bytes, wholly dirty.
  void reset(std::uint32_t w, std::uint32_t h) {
    width = w;
    height = h;
    pixels.assign(std::size_t{w} * h * 4, 0);
    dirty = false;
    mark({0, 0, w, h});
  }
  // Merges a changed area; empty areas change nothing.
  void mark(const VncRect& r) {
    if (r.empty()) return;
    area = dirty ? vnc_rect_union(area, r) : r;
    dirty = true;
  }
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return pixels.data() + (std::size_t{y} * width + x) * 4; }
};

// The RGBA bytes of one wire pixel (blue, green, red, unused) as a 32-bit value in memory order.
inline std::uint32_t rfb_pixel(const std::uint8_t* wire) {
  const std::uint8_t rgba[4] = {wire[2], wire[1], wire[0], 255};
  std::uint32_t v;
  std::memcpy(&v, rgba, 4);
  return v;
}

// Converts n wire pixels into RGBA; alpha is 255. `wire` and `rgba` may be the same bytes.
inline void rfb_convert(const std::uint8_t* wire, std::uint8_t* rgba, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four pixels at a time, whatever the optimisation level: Raw decoding is this loop.
    const __m128i low = _mm_set1_epi32(0xFF), mid = _mm_set1_epi32(0xFF00);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wire + i * 4));
      const __m128i red_blue = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, low), 16),
                                            _mm_and_si128(_mm_srli_epi32(v, 16), low));
      const __m128i out = _mm_or_si128(_mm_or_si128(red_blue, _mm_and_si128(v, mid)), alpha);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + i * 4), out);
    }
#endif
    for (; i < n; ++i) {
      std::uint32_t v;
      std::memcpy(&v, wire + i * 4, 4);
      v = 0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
      std::memcpy(rgba + i * 4, &v, 4);
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      rgba[i * 4] = wire[i * 4 + 2];
      rgba[i * 4 + 1] = wire[i * 4 + 1];
      rgba[i * 4 + 2] = wire[i * 4];
      rgba[i * 4 + 3] = 255;
    }
  }
}

// The same for long runs (Raw rows): with AVX2, when the processor has it, 8 pixels per step.
void rfb_convert_bulk(const std::uint8_t* wire, std::uint8_t* rgba, std::size_t n);

// Fills an area (already clipped) with one pixel value.
inline void rfb_fill(WorkerFrame& f, const VncRect& r, std::uint32_t pixel) {
  if (r.empty()) return;
  // The first row pixel by pixel, the others copied from it.
  std::uint8_t* first = f.at(r.x0, r.y0);
  const std::size_t row = std::size_t{r.x1 - r.x0} * 4;
  for (std::size_t at = 0; at < row; at += 4) std::memcpy(first + at, &pixel, 4);
  for (std::uint32_t y = r.y0 + 1; y < r.y1; ++y) std::memcpy(f.at(r.x0, y), first, row);
}

// The part of (x, y, w, h) inside the frame; empty when none is.
inline VncRect rfb_clip(const WorkerFrame& f, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  if (x >= f.width || y >= f.height || w == 0 || h == 0) return {};
  return {x, y, x + w < f.width ? x + w : f.width, y + h < f.height ? y + h : f.height};
}

}  // namespace calv
