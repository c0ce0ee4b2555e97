#include "theme/icon_font.hpp"

#include "base/utf8.hpp"

#ifndef CALV_ICON_FONT_PATH
#error "CALV_ICON_FONT_PATH must name the icon font file (set by src/theme/CMakeLists.txt)"
#endif

// The font enters read-only data as it stands; the build checked its checksum.
__asm__(".pushsection .rodata.calv_icon_font,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl calv_icon_font_begin\n"
        ".hidden calv_icon_font_begin\n"
        "calv_icon_font_begin:\n"
        ".incbin \"" CALV_ICON_FONT_PATH "\"\n"
        ".globl calv_icon_font_end\n"
        ".hidden calv_icon_font_end\n"
        "calv_icon_font_end:\n"
        ".byte 0\n"
        ".popsection\n");

extern "C" const unsigned char calv_icon_font_begin[];
extern "C" const unsigned char calv_icon_font_end[];

namespace calv {

std::span<const unsigned char> icon_font_bytes() {
  return {calv_icon_font_begin, static_cast<std::size_t>(calv_icon_font_end - calv_icon_font_begin)};
}

std::span<const char32_t> interface_glyphs() {
  static constexpr char32_t glyphs[] = {
      0xE036, 0xE09E, 0xE0A6, 0xE0F2, 0xE10E, 0xE136, 0xE138, 0xE13A, 0xE13C, 0xE142, 0xE182,
      0xE198, 0xE1A0, 0xE1CA, 0xE1CE, 0xE1D0, 0xE1DE, 0xE1FE, 0xE20C, 0xE220, 0xE224, 0xE230,
      0xE24A, 0xE256, 0xE258, 0xE270, 0xE288, 0xE2C2, 0xE2CE, 0xE2D6, 0xE2D8, 0xE2E2, 0xE2FA,
      0xE306, 0xE30C, 0xE32E, 0xE330, 0xE3B4, 0xE3D0, 0xE3D4, 0xE3DA, 0xE3E2, 0xE3EE, 0xE40C,
      0xE432, 0xE444, 0xE464, 0xE466, 0xE46A, 0xE472, 0xE47E, 0xE4A6, 0xE4C0, 0xE4C2, 0xE4E0,
      0xE4F6, 0xE546, 0xE584, 0xE586, 0xE5DA, 0xE5DE, 0xE626, 0xE67C, 0xE6B6, 0xE6C8, 0xE6D6,
      0xE762, 0xE870, 0xE874, 0xEAE8, 0xEC24, 0xEDDE,
  };
  return glyphs;
}

std::string glyph_text(char32_t code_point) {
  std::string out;
  append_utf8(out, code_point);
  return out;
}

}  // namespace calv
