/*
 * Turns raw file bytes into UTF-8 and then takes that text apart for the import parsers.
 * decode_text_bom comes first, picking UTF-16, UTF-8 or single-byte decoding. The splitting and
 * ASCII case code can then work byte by byte, since UTF-8 uses no byte below 0x80 inside a longer
 * character. The splitters return views into the caller's text, so that text must outlive them,
 * while the decoders, case functions and HostPort own their strings. Numbers go through
 * digit_value, and a bad one comes back as nullopt.
 */
#include "ext_import/import_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "model/helpers.hpp"

namespace calv {

namespace {

// Joins surrogate pairs by looking one unit ahead: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
// = U+1F600. A high surrogate without its partner consumes just itself, so in D83D 0041 the "A"
// still comes out after the U+FFFD.
std::string decode_utf16(std::string_view bytes, bool little) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t n = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> char16_t {
    auto b0 = static_cast<unsigned char>(bytes[2 * i]);
    auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
    return little ? static_cast<char16_t>(b0 | (b1 << 8)) : static_cast<char16_t>((b0 << 8) | b1);
  };
  for (std::size_t i = 0; i < n; ++i) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < n) {
        char16_t v = unit(i + 1);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
          ++i;
          continue;
        }
      }
      append_utf8(out, 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Windows-1252's characters for 0x80..0x9F; 0 where it defines none (the byte then stands for
// the C1 control of the same number, as in ISO 8859-1).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::string decode_single_byte(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    char32_t cp = b;
    if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) cp = kCp1252High[b - 0x80];
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace

std::string decode_text_bom(std::string_view bytes) {
  if (bytes.size() >= 2) {
    auto b0 = static_cast<unsigned char>(bytes[0]);
    auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE) return decode_utf16(bytes.substr(2), true);
    if (b0 == 0xFE && b1 == 0xFF) return decode_utf16(bytes.substr(2), false);
  }
  // The mark goes before validation, and stays removed even if the rest proves invalid UTF-8 and
  // is read byte by byte.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return decode_single_byte(bytes);
}

std::optional<unsigned> digit_value(char c, unsigned base) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (base == 16 && c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (base == 16 && c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

namespace {
std::optional<std::uint16_t> parse_u16_base(std::string_view text, unsigned base) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    const std::optional<unsigned> d = digit_value(c, base);
    if (!d) return std::nullopt;
    // v is at most 65535 before this step, so even in base 16 it reaches 1048575 at most and
    // cannot wrap. "65536" is refused here, at 6553 * 10 + 6.
    v = v * base + *d;
    if (v > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(v);
}
}  // namespace

std::optional<std::uint16_t> parse_u16(std::string_view text) { return parse_u16_base(text, 10); }
std::optional<std::uint16_t> parse_u16_hex(std::string_view text) { return parse_u16_base(text, 16); }

HostPort split_host_port(std::string_view text) {
  // "[2001:db8::30]:2201", the bracketed form Remmina and others write for an IPv6 address
  // with a port: the address without its brackets and the port.
  std::string_view t = trim_white(text);
  if (t.starts_with('[')) {
    std::size_t close = t.find("]:");
    // The first "]" must be the one before the colon. If the port is then unreadable, as in
    // "[::1]:99999", control falls through, the colon count is above one and the text comes back
    // whole, brackets included.
    if (close != std::string_view::npos && t.find(']') == close) {
      if (auto port = parse_u16(trim_white(t.substr(close + 2))))
        return {std::string(trim_white(t.substr(1, close - 1))), port};
    }
  }
  std::size_t colons = static_cast<std::size_t>(std::count(text.begin(), text.end(), ':'));
  // Two or more colons mean no split, which keeps "fe80::1" intact. "srv:" and "srv:abc" have one
  // colon but no number, so they stay whole too.
  if (colons == 1) {
    std::size_t at = text.find(':');
    if (auto port = parse_u16(trim_white(text.substr(at + 1))))
      return {std::string(trim_white(text.substr(0, at))), port};
  }
  return {std::string(trim_white(text)), std::nullopt};
}

std::string to_upper_full(std::string_view text) {
  // Pure ASCII skips ICU with the same result. Elsewhere the length can change, "ß" becoming "SS",
  // and the root locale maps "i" to "I" whatever the user's language.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Gives at least one piece: empty text yields one empty view, and "a,,b," yields "a", "", "b", "".
std::vector<std::string_view> split_all(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// "a\r\nb\n" gives "a", "b" and an empty last line, which callers have to tolerate.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines = split_all(text, '\n');
  for (std::string_view& l : lines)
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return lines;
}

}  // namespace calv
