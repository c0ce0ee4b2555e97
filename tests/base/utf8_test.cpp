/*
 * Checks the UTF-8 helpers on malformed input and at the edges of the encoding. Sanitizing,
 * validating and decoding are tested against each other, so a change to one shows up in the
 * others.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

using namespace calv;

TEST(Utf8, SanitizeReplacesMaximalSubparts) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                // overlong: two bytes, two marks
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82", "\xEF\xBF\xBD"},                             // truncated at the end
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                           // truncated, then ASCII
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_utf8(c.in), c.out) << c.in;
    // Text is valid exactly when sanitizing leaves it unchanged, so one table serves both
    // functions.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(sanitize_utf8(c.in)));
  }
}

TEST(Utf8, AppendAndDecodeRoundTrip) {
  // The values sit on both sides of each change in encoded length: 0x7F takes one byte and 0x80
  // two, 0xFFFF three and 0x10000 four.
  for (char32_t cp : {0x0u, 0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    append_utf8(s, cp);
    std::size_t pos = 0;
    char32_t back = 0;
    ASSERT_TRUE(decode_utf8(s, pos, back));
    EXPECT_EQ(back, cp);
    EXPECT_EQ(pos, s.size());
  }
  std::string s;
  // A surrogate has no UTF-8 form, so U+FFFD is written instead.
  append_utf8(s, 0xD800);
  EXPECT_EQ(s, "\xEF\xBF\xBD");
}
