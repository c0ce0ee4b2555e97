// Key symbols as RFB carries them (the X11 keysym values), and the text conversions of the
// keyboard and the clipboard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace calv {

inline constexpr std::uint32_t kKeysymTab = 0xFF09;
inline constexpr std::uint32_t kKeysymReturn = 0xFF0D;
inline constexpr std::uint32_t kKeysymDelete = 0xFFFF;
inline constexpr std::uint32_t kKeysymShiftL = 0xFFE1;
inline constexpr std::uint32_t kKeysymControlL = 0xFFE3;
inline constexpr std::uint32_t kKeysymAltL = 0xFFE9;

// The key symbol of a character: printable ASCII and Latin-1 (32..126, 160..255) are their own
// symbol; every other code point is 0x01000000 + the code point (X11's Unicode keysyms).
std::uint32_t char_keysym(char32_t c);

// The text as ISO 8859-1, one byte per character; a character above 255 becomes '?'. Invalid
// UTF-8 counts as U+FFFD, so it becomes '?' too.
std::string to_latin1(std::string_view utf8);

}  // namespace calv
