/*
 * Converts long runs of wire pixels to RGBA, choosing at run time between an AVX2 loop and the
 * inline rfb_convert, which also finishes the pixels the loop leaves over.
 */
#include "session/vnc/rfb_frame.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace calv {

namespace {

#if defined(__x86_64__)
// One byte shuffle per 8 pixels: blue, green, red, unused becomes red, green, blue, then the
// alpha byte is set.
__attribute__((target("avx2"))) void convert_avx2(const std::uint8_t* wire, std::uint8_t* rgba, std::size_t n) {
  // An index of -128 has its top bit set, so the shuffle writes zero there and the OR with alpha
  // turns it into 255. Indices restart at 0 because the shuffle works within each 128-bit half.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128,  //
                                         2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wire + i * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + i * 4), _mm256_or_si256(_mm256_shuffle_epi8(v, order), alpha));
  }
  // With n = 13, one step handles 8 pixels and the last 5 are converted here.
  rfb_convert(wire + i * 4, rgba + i * 4, n - i);
}
#endif

}  // namespace

void rfb_convert_bulk(const std::uint8_t* wire, std::uint8_t* rgba, std::size_t n) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    convert_avx2(wire, rgba, n);
    return;
  }
#endif
  rfb_convert(wire, rgba, n);
}

}  // namespace calv
