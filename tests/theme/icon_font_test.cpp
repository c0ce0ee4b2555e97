/*
 * Checks the embedded icon font with stb_truetype, going from the raw bytes to parsed tables to
 * single glyphs. One test pins the file by its size and version string, the next looks up the
 * listed code points and asks for a drawable outline, and the last checks the UTF-8 text made from
 * two of them. Nothing is rendered, so no ImGui context is needed.
 */
#include <gtest/gtest.h>

#include <string>

#include <stb_truetype.h>

#include "theme/icon_font.hpp"

namespace calv {
namespace {

// Every private-use code point the interface writes somewhere.
const char32_t used_glyphs[] = {
    0xE036, 0xE09E, 0xE0A6, 0xE0F2, 0xE10E, 0xE136, 0xE138, 0xE13A, 0xE13C, 0xE142, 0xE182, 0xE198,
    0xE1A0, 0xE1CA, 0xE1CE, 0xE1D0, 0xE1DE, 0xE1FE, 0xE20C, 0xE220, 0xE224, 0xE230, 0xE24A, 0xE256,
    0xE258, 0xE270, 0xE288, 0xE2C2, 0xE2CE, 0xE2D6, 0xE2D8, 0xE2E2, 0xE2FA, 0xE306, 0xE30C, 0xE32E,
    0xE330, 0xE3B4, 0xE3D0, 0xE3D4, 0xE3DA, 0xE3E2, 0xE3EE, 0xE40C, 0xE432, 0xE444, 0xE464, 0xE466,
    0xE46A, 0xE472, 0xE47E, 0xE4A6, 0xE4C0, 0xE4C2, 0xE4E0, 0xE4F6, 0xE546, 0xE584, 0xE586, 0xE5DA,
    0xE5DE, 0xE626, 0xE67C, 0xE6B6, 0xE6C8, 0xE6D6, 0xE762, 0xE870, 0xE874, 0xEAE8, 0xEC24, 0xEDDE,
};

TEST(IconFont, IsThePinnedFile) {
  const auto bytes = icon_font_bytes();
  ASSERT_EQ(bytes.size(), icon_font_size);
  stbtt_fontinfo info;
  ASSERT_EQ(stbtt_GetFontOffsetForIndex(bytes.data(), 0), 0);
  // stbtt_InitFont keeps a pointer into the data instead of copying it, so bytes has to outlive
  // info.
  ASSERT_TRUE(stbtt_InitFont(&info, bytes.data(), 0));
  // Name id 5 (version), Windows Unicode: UTF-16BE "Version 2.1".
  int len = 0;
  const char* name = stbtt_GetFontNameString(&info, &len, STBTT_PLATFORM_ID_MICROSOFT,
                                             STBTT_MS_EID_UNICODE_BMP, STBTT_MS_LANG_ENGLISH, 5);
  ASSERT_NE(name, nullptr);
  std::string version;
  // Big-endian UTF-16 puts the zero high byte of an ASCII character first, so offsets 1, 3, 5 and
  // so on hold the characters: 22 bytes give the 11 of the expected text.
  for (int i = 1; i < len; i += 2) version += name[i];
  EXPECT_EQ(version, "Version 2.1");
}

TEST(IconFont, HasEveryGlyphTheInterfaceUses) {
  const auto bytes = icon_font_bytes();
  stbtt_fontinfo info;
  ASSERT_TRUE(stbtt_InitFont(&info, bytes.data(), 0));
  for (char32_t cp : used_glyphs) {
    const int index = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
    // Index 0 is the font's missing-glyph entry, which stb_truetype returns for an unmapped code
    // point.
    EXPECT_NE(index, 0) << std::hex << static_cast<unsigned>(cp);
    // A real outline, not an empty placeholder.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    EXPECT_TRUE(stbtt_GetGlyphBox(&info, index, &x0, &y0, &x1, &y1)) << std::hex << static_cast<unsigned>(cp);
    EXPECT_GT(x1 - x0, 0);
  }
  // A code point outside the font's set has none.
  EXPECT_EQ(stbtt_FindGlyphIndex(&info, 0xF8FF), 0);
}

TEST(IconFont, GlyphTextIsUtf8) {
  // 0xE256 splits into the bits 1110, 001001 and 010110, which become the three bytes EE, 89 and
  // 96.
  EXPECT_EQ(glyph_text(glyph::folder_open), "\xEE\x89\x96");
  EXPECT_EQ(glyph_text(glyph::network), "\xEE\xB7\x9E");
}

}  // namespace
}  // namespace calv
