/*
 * Converts characters to key symbols for typing and UTF-8 text to single-byte Latin-1.
 */
#include "session/vnc/vnc_keys.hpp"

#include "base/utf8.hpp"

namespace calv {

std::uint32_t char_keysym(char32_t c) {
  if ((c >= 32 && c <= 126) || (c >= 160 && c <= 255)) return static_cast<std::uint32_t>(c);
  // For example, U+20AC gives 0x010020AC. Control characters land here too, so type_text filters
  // them first.
  return 0x01000000u + static_cast<std::uint32_t>(c);
}

std::string to_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  char32_t c = 0;
  while (pos < utf8.size()) {
    if (!decode_utf8(utf8, pos, c)) c = 0xFFFD;
    out.push_back(c <= 0xFF ? static_cast<char>(static_cast<unsigned char>(c)) : '?');
  }
  return out;
}

}  // namespace calv
