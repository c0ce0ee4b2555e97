/*
 * Pins down the helpers that turn raw file bytes into UTF-8 text, separate a host from its port,
 * and handle numbers, case and lines. Decoding is checked with byte order marks, then with damaged
 * UTF-16, then with bytes that are not valid UTF-8. All inputs are built in memory, so no fixture
 * is involved.
 */
#include <gtest/gtest.h>

#include "ext_import/import_text.hpp"

namespace calv {
namespace {

// Writes each 16-bit unit as two bytes in the chosen order: É, U+00C9, gives C9 00 in little
// endian and 00 C9 in big endian. Units are not checked, so lone surrogates can be produced on
// purpose.
std::string utf16(std::u16string_view text, bool little, bool bom = true) {
  std::string out;
  if (bom) out += little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t u : text) {
    char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  }
  return out;
}

TEST(DecodeTextBom, EveryMarkReadsLikeUtf8) {
  // The emoji needs a surrogate pair in UTF-16, which must come back as one character. The line
  // ending stays CR LF.
  const std::string expected = "Nom=Équipe 😀\r\n";
  std::u16string_view u = u"Nom=Équipe 😀\r\n";
  EXPECT_EQ(decode_text_bom(utf16(u, true)), expected);
  EXPECT_EQ(decode_text_bom(utf16(u, false)), expected);
  EXPECT_EQ(decode_text_bom("\xEF\xBB\xBF" + expected), expected);
  EXPECT_EQ(decode_text_bom(expected), expected);
}

TEST(DecodeTextBom, BrokenUtf16) {
  // An odd last byte is dropped; lone surrogates of either half become U+FFFD.
  EXPECT_EQ(decode_text_bom(std::string("\xFF\xFE" "A\0B\0C", 7)), "AB");
  // The literal is split before "b" because b is a hex digit and would otherwise join the escape.
  EXPECT_EQ(decode_text_bom(utf16(u"a\xD800" "b", true)), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(decode_text_bom(utf16(u"a\xDC00", false)), "a\xEF\xBF\xBD");
  EXPECT_EQ(decode_text_bom(utf16(u"\xD83D", true)), "\xEF\xBF\xBD");
  EXPECT_EQ(decode_text_bom("\xFF\xFE"), "");
}

TEST(DecodeTextBom, SingleByteFallBack) {
  // One invalid sequence anywhere makes the whole text single-byte.
  EXPECT_EQ(decode_text_bom("caf\xE9 \xC3\xA9"), "café Ã©");
  // Windows-1252 where it defines the byte, ISO 8859-1 (C1 control) where it does not.
  EXPECT_EQ(decode_text_bom("Poste \x80 \x9C\x8D"), "Poste € œ\xC2\x8D");
  // A UTF-8 mark followed by invalid bytes: the mark goes, the rest is single-byte.
  EXPECT_EQ(decode_text_bom("\xEF\xBB\xBF\xE9t\xE9"), "été");
}

TEST(SplitHostPort, Cases) {
  // A port is split off only when a number up to 65535 follows the colon; otherwise the text stays
  // whole. An IPv6 address needs brackets to carry a port, and without one the brackets are kept.
  struct Case {
    std::string_view text;
    std::string host;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"srv01:2222", "srv01", 2222},   {"srv01 : 22", "srv01", 22},       {"fe80::1", "fe80::1", std::nullopt},
      {"srv:abc", "srv:abc", std::nullopt}, {"srv:+80", "srv", 80},        {"srv:65536", "srv:65536", std::nullopt},
      {" srv ", "srv", std::nullopt},  {"srv:", "srv:", std::nullopt},    {"[2001:db8::30]:2201", "2001:db8::30", 2201}, {"[fe80::1]", "[fe80::1]", std::nullopt},
      {"[a]:b:1", "[a]:b:1", std::nullopt},
      {"srv:65535", "srv", 65535},     {"srv:-1", "srv:-1", std::nullopt},
  };
  for (const Case& c : cases) {
    HostPort hp = split_host_port(c.text);
    EXPECT_EQ(hp.host, c.host) << c.text;
    EXPECT_EQ(hp.port, c.port) << c.text;
  }
}

TEST(ImportText, NumbersAndCase) {
  EXPECT_EQ(parse_u16("+22"), 22);
  EXPECT_EQ(parse_u16("++22"), std::nullopt);
  EXPECT_EQ(parse_u16(""), std::nullopt);
  // Leading zeros are harmless, but the value 99999 is still over 65535.
  EXPECT_EQ(parse_u16("0099999"), std::nullopt);
  EXPECT_EQ(parse_u16_hex("16"), 0x16);
  EXPECT_EQ(parse_u16_hex("fFfF"), 0xFFFF);
  EXPECT_EQ(to_upper_full("ssh2"), "SSH2");
  // ß becomes two letters, so upper-casing cannot be done character by character in place.
  EXPECT_EQ(to_upper_full("straße"), "STRASSE");
  // CR LF and LF both end a line, and the blank line in between is kept.
  EXPECT_EQ(text_lines("a\r\nb\n\r\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
}

}  // namespace
}  // namespace calv
