/*
 * Embeds the icon font in the executable through an assembler block, so reading it needs no file
 * at run time. Two labels mark where the bytes begin and end, and icon_font_bytes turns them into
 * a span. Beside the font stand the list of code points the screens use and the conversion of one
 * code point to label text. Both spans refer to static data and stay valid for the whole run.
 */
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

// C linkage keeps both names exactly as the assembler labels spell them, which the link depends
// on. Only their addresses matter: the second lies one past the font's last byte.
extern "C" const unsigned char calv_icon_font_begin[];
extern "C" const unsigned char calv_icon_font_end[];

namespace calv {

std::span<const unsigned char> icon_font_bytes() {
  // The length comes from the labels, so it follows the embedded file; the zero byte placed after
  // the end label is not counted.
  return {calv_icon_font_begin, static_cast<std::size_t>(calv_icon_font_end - calv_icon_font_begin)};
}

std::span<const char32_t> interface_glyphs() {
  // Static because the returned span only points at the array and would dangle over a local one.
  static constexpr char32_t glyphs[] = {
      glyph::arrow_clockwise, glyph::arrows_in_simple, glyph::arrows_out_simple, glyph::broadcast, glyph::camera,
      glyph::caret_down, glyph::caret_left, glyph::caret_right, glyph::caret_up, glyph::cell_signal_full,
      glyph::check, glyph::clipboard_text, glyph::clock_counter_clockwise, glyph::copy, glyph::corners_in,
      glyph::corners_out, glyph::database, glyph::dots_three, glyph::download_simple, glyph::eye,
      glyph::eye_slash, glyph::file, glyph::folder, glyph::folder_open, glyph::folder_plus,
      glyph::gear, glyph::globe, glyph::house, glyph::info, glyph::key,
      glyph::keyboard, glyph::link, glyph::lock, glyph::lock_open, glyph::magnifying_glass,
      glyph::monitor, glyph::moon, glyph::pencil_simple, glyph::play, glyph::plus,
      glyph::power, glyph::push_pin, glyph::record, glyph::shield_check, glyph::sliders,
      glyph::sort_ascending, glyph::squares_four, glyph::stack, glyph::star, glyph::sun,
      glyph::terminal, glyph::trash, glyph::upload_simple, glyph::user, glyph::warning,
      glyph::x, glyph::columns, glyph::headset, glyph::laptop, glyph::app_window,
      glyph::arrow_square_out, glyph::frame_corners, glyph::tree_structure, glyph::magic_wand, glyph::palette,
      glyph::layout, glyph::robot, glyph::square_split_horizontal, glyph::square_split_vertical, glyph::terminal_window,
      glyph::sidebar_simple, glyph::network,
  };
  return glyphs;
}

// The code points in the glyph namespace each take three bytes: 0xE182 becomes EE 86 82.
std::string glyph_text(char32_t code_point) {
  std::string out;
  append_utf8(out, code_point);
  return out;
}

}  // namespace calv
