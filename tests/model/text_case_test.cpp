// Lower-casing for sorting and searching follows the full Unicode mapping of the root locale.
#include <gtest/gtest.h>

#include <string>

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
}

}  // namespace
}  // namespace calv
