// Text helpers shared by the importers of other tools' files: bytes of unknown encoding turned
// into text, "host:port" split, and the small readers every parser needs. None keeps state or
// fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calv {

// The text of a file's bytes: UTF-16 after an FF FE or FE FF mark (an odd last byte dropped,
// unpaired surrogates as U+FFFD), UTF-8 after an EF BB BF mark or without a mark when valid;
// otherwise one character per byte, Windows-1252 where it defines the byte (0x80 "€" …) and
// ISO 8859-1 elsewhere.
std::string decode_text_bom(std::string_view bytes);

struct HostPort {
  std::string host;
  std::optional<std::uint16_t> port;
  friend bool operator==(const HostPort&, const HostPort&) = default;
};
// "srv:2222" gives srv and 2222 (trimmed, around the only colon), "[2001:db8::1]:2222" the
// address and 2222; anything else, a bare IPv6 address included, stays whole and trimmed,
// without a port.
HostPort split_host_port(std::string_view text);

// An unsigned 16-bit decimal number, an optional leading "+", nothing else.
std::optional<std::uint16_t> parse_u16(std::string_view text);
// The value of digit `c` in `base` (10, or 16 with letters of either case); nothing for
// any other character.
std::optional<unsigned> digit_value(char c, unsigned base);
// The same in hexadecimal digits of either case.
std::optional<std::uint16_t> parse_u16_hex(std::string_view text);

// Full Unicode upper-casing (ICU, root locale).
std::string to_upper_full(std::string_view text);
// Lower-casing of ASCII letters only.
std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b) noexcept;

// Splits at every `sep`, empty pieces kept.
std::vector<std::string_view> split_all(std::string_view text, char sep);
// The lines of a text: split at line feeds, one carriage return dropped at each line's end.
std::vector<std::string_view> text_lines(std::string_view text);

// The separator of folder names in an import record's group.
inline constexpr std::string_view kGroupSep = "\x1f";

}  // namespace calv
