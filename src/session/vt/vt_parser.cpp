/*
 * Turns one collected UTF-8 sequence into a character, giving U+FFFD unless decoding succeeds and
 * consumes exactly `len` bytes.
 */
#include "session/vt/vt_parser.hpp"

#include "base/utf8.hpp"

namespace calv {

char32_t decode_utf8_sequence(const std::uint8_t* bytes, std::size_t len) noexcept {
  std::string_view text(reinterpret_cast<const char*>(bytes), len);
  std::size_t pos = 0;
  char32_t cp = 0;
  if (!decode_utf8(text, pos, cp) || pos != len) return U'\uFFFD';
  return cp;
}

}  // namespace calv
