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
// Code points of the icon font, by the font's glyph names.
inline constexpr char32_t folder_open = 0xE256;
inline constexpr char32_t monitor = 0xE32E;
inline constexpr char32_t terminal_window = 0xEAE8;
inline constexpr char32_t laptop = 0xE586;
inline constexpr char32_t network = 0xEDDE;
inline constexpr char32_t globe = 0xE288;
inline constexpr char32_t key = 0xE2D6;
inline constexpr char32_t link = 0xE2E2;
inline constexpr char32_t headset = 0xE584;
}  // namespace glyph

}  // namespace calv
