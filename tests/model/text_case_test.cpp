// Lower-casing for sorting and searching follows the full Unicode mapping of the root locale.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

#include "model/text_case.hpp"

namespace calv {
namespace {

TEST(TextCase, FullLowerCaseMapping) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"ABC xyz 123", "abc xyz 123"},
      {"ÉCRAN atelier", "écran atelier"},
      {"ÑANDÚ", "ñandú"},
      // Final sigma: Σ at the end of a word lowers to ς, elsewhere to σ.
      {"ΟΔΟΣ", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // ends in U+03C2
      {"ΣΟΦΙΑ", "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1"},  // starts with U+03C3
      {"Σ", "σ"},
      {"ΟΔΟΣ ΟΔΟΣ", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82 \xce\xbf\xce\xb4\xce\xbf\xcf\x82"},
      // Capital I with dot: root locale gives i followed by U+0307, growing 2 bytes to 3.
      {"İ", "i\xcc\x87"},
      {"İİİİ", "i\xcc\x87i\xcc\x87i\xcc\x87i\xcc\x87"},
      // Capital sharp s lowers to ß.
      {"ẞ", "ß"},
      // No Turkish rule in the root locale: I stays i.
      {"I", "i"},
      {"Ǆ", "ǆ"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

// The lower-casing is checked against ICU's full case map for every character, alone and between
// letters (where the context-dependent mappings would show).
TEST(TextCase, AgreesWithTheFullCaseMapForEveryCharacter) {
  auto icu_lower = [](const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
  };
  // Past U+31FFF only tags and variation selectors (U+E0000..U+E01EF) are assigned besides
  // private use, none of which has a case.
  for (char32_t cp = 1; cp <= 0xE01FF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp == 0x32000) cp = 0xE0000;
    std::string alone;
    append_utf8(alone, cp);
    ASSERT_EQ(to_lower_full(alone), icu_lower(alone)) << std::hex << static_cast<std::uint32_t>(cp);
    if (cp % 7 == 0 || cp < 0x3000) {
      const std::string framed = "AB" + alone + "C " + alone;
      ASSERT_EQ(to_lower_full(framed), icu_lower(framed)) << std::hex << static_cast<std::uint32_t>(cp);
    }
  }
}

TEST(TextCase, ByteOrderAndContainment) {
  EXPECT_TRUE(utf8_bytes_less("z", "é"));  // é is 0xC3 0xA9, above every ASCII byte
  EXPECT_TRUE(utf8_bytes_less("ab", "abc"));
  EXPECT_FALSE(utf8_bytes_less("abc", "abc"));
  std::string scratch;
  EXPECT_TRUE(lowered_contains("Écran Atelier", "écran", scratch));
  EXPECT_TRUE(lowered_contains("SRV-APP-01", "app-0", scratch));
  EXPECT_FALSE(lowered_contains("SRV", "srv-", scratch));
  EXPECT_FALSE(lowered_contains("plain ascii", "é", scratch));
  EXPECT_TRUE(lowered_contains("anything", "", scratch));
  EXPECT_TRUE(lowered_contains("GROSSE STRAẞE", "straß", scratch));
  // The two characters outside ASCII whose lower case holds ASCII letters.
  EXPECT_TRUE(lowered_contains("\u212A", "k", scratch));
  EXPECT_TRUE(lowered_contains("DİR", "di", scratch));
  EXPECT_TRUE(lowered_contains("DİR", "i\u0307r", scratch));
  EXPECT_FALSE(lowered_contains("DİR", "dir", scratch));
}

// Seeking in the text directly must give what seeking in its lower-cased form gives.
TEST(TextCase, ContainsAgreesWithLowerCasingFirst) {
  const char* const pieces[] = {"a", "B", "k", "K", "\u212A", "İ", "i", "\u0307", "Σ", "σ", "ς", "é", "É",
                                "ẞ", "ß", "s", " ", "z", "Ω", "\u2126"};
  std::mt19937 rng(5);
  std::string scratch;
  auto random_text = [&](int max_pieces) {
    std::string t;
    for (int i = rng() % (max_pieces + 1); i > 0; --i) t += pieces[rng() % std::size(pieces)];
    return t;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_text(8);
    const std::string needle = to_lower_full(random_text(3));
    const bool expected = to_lower_full(text).find(needle) != std::string::npos;
    ASSERT_EQ(lowered_contains(text, needle, scratch), expected) << text << " / " << needle;
  }
}

}  // namespace
}  // namespace calv
