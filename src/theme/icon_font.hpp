// The built-in icon font (Phosphor, regular weight, "Version 2.1", MIT licence) and the names of
// the glyphs the interface writes. A glyph is a private-use character; it may stand inside any
// label, and the interface's proportional and semibold fonts draw it from this font.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace calv {

// The whole TrueType file, embedded in the executable at build time.
std::span<const unsigned char> icon_font_bytes();

inline constexpr std::size_t icon_font_size = 488636;

// Every icon code point the screens write. ImGui rasterises glyphs up front, and the whole font
// at the six sizes the families need would cost a quarter of a second at every start, so only
// these are rasterised: add a code point here when a screen starts using it.
std::span<const char32_t> interface_glyphs();

// UTF-8 text of one character.
std::string glyph_text(char32_t code_point);

namespace glyph {
// Code points of the icon font, by the font's glyph names ("arrow-clockwise" is
// arrow_clockwise). Screens name a glyph here, never by its number.
inline constexpr char32_t arrow_clockwise = 0xE036;
inline constexpr char32_t arrows_in_simple = 0xE09E;
inline constexpr char32_t arrows_out_simple = 0xE0A6;
inline constexpr char32_t broadcast = 0xE0F2;
inline constexpr char32_t camera = 0xE10E;
inline constexpr char32_t caret_down = 0xE136;
inline constexpr char32_t caret_left = 0xE138;
inline constexpr char32_t caret_right = 0xE13A;
inline constexpr char32_t caret_up = 0xE13C;
inline constexpr char32_t cell_signal_full = 0xE142;
inline constexpr char32_t check = 0xE182;
inline constexpr char32_t clipboard_text = 0xE198;
inline constexpr char32_t clock_counter_clockwise = 0xE1A0;
inline constexpr char32_t copy = 0xE1CA;
inline constexpr char32_t corners_in = 0xE1CE;
inline constexpr char32_t corners_out = 0xE1D0;
inline constexpr char32_t database = 0xE1DE;
inline constexpr char32_t dots_three = 0xE1FE;
inline constexpr char32_t download_simple = 0xE20C;
inline constexpr char32_t eye = 0xE220;
inline constexpr char32_t eye_slash = 0xE224;
inline constexpr char32_t file = 0xE230;
inline constexpr char32_t folder = 0xE24A;
inline constexpr char32_t folder_open = 0xE256;
inline constexpr char32_t folder_plus = 0xE258;
inline constexpr char32_t gear = 0xE270;
inline constexpr char32_t globe = 0xE288;
inline constexpr char32_t house = 0xE2C2;
inline constexpr char32_t info = 0xE2CE;
inline constexpr char32_t key = 0xE2D6;
inline constexpr char32_t keyboard = 0xE2D8;
inline constexpr char32_t link = 0xE2E2;
inline constexpr char32_t lock = 0xE2FA;
inline constexpr char32_t lock_open = 0xE306;
inline constexpr char32_t magnifying_glass = 0xE30C;
inline constexpr char32_t monitor = 0xE32E;
inline constexpr char32_t moon = 0xE330;
inline constexpr char32_t pencil_simple = 0xE3B4;
inline constexpr char32_t play = 0xE3D0;
inline constexpr char32_t plus = 0xE3D4;
inline constexpr char32_t power = 0xE3DA;
inline constexpr char32_t push_pin = 0xE3E2;
inline constexpr char32_t record = 0xE3EE;
inline constexpr char32_t shield_check = 0xE40C;
inline constexpr char32_t sliders = 0xE432;
inline constexpr char32_t sort_ascending = 0xE444;
inline constexpr char32_t squares_four = 0xE464;
inline constexpr char32_t stack = 0xE466;
inline constexpr char32_t star = 0xE46A;
inline constexpr char32_t sun = 0xE472;
inline constexpr char32_t terminal = 0xE47E;
inline constexpr char32_t trash = 0xE4A6;
inline constexpr char32_t upload_simple = 0xE4C0;
inline constexpr char32_t user = 0xE4C2;
inline constexpr char32_t warning = 0xE4E0;
inline constexpr char32_t x = 0xE4F6;
inline constexpr char32_t columns = 0xE546;
inline constexpr char32_t headset = 0xE584;
inline constexpr char32_t laptop = 0xE586;
inline constexpr char32_t app_window = 0xE5DA;
inline constexpr char32_t arrow_square_out = 0xE5DE;
inline constexpr char32_t frame_corners = 0xE626;
inline constexpr char32_t tree_structure = 0xE67C;
inline constexpr char32_t magic_wand = 0xE6B6;
inline constexpr char32_t palette = 0xE6C8;
inline constexpr char32_t layout = 0xE6D6;
inline constexpr char32_t robot = 0xE762;
inline constexpr char32_t square_split_horizontal = 0xE870;
inline constexpr char32_t square_split_vertical = 0xE874;
inline constexpr char32_t terminal_window = 0xEAE8;
inline constexpr char32_t sidebar_simple = 0xEC24;
inline constexpr char32_t network = 0xEDDE;
}  // namespace glyph

}  // namespace calv
