// Painting the rows of a terminal screen: colours of the view, the 256-colour palette, the
// colours a cell's attributes give, and the row painter that the terminal view and the
// recordings player share.
#pragma once

#include <cstdint>
#include <optional>

#include <imgui.h>

#include "session/term_view/term_view_state.hpp"
#include "session/vt/vt_cell.hpp"
#include "session/vt/vt_screen.hpp"
#include "theme/color.hpp"

namespace calv {

namespace term_colors {
inline constexpr Rgba background{16, 19, 25, 255};  // view, default cell background, glyph on the block cursor
inline constexpr Rgba foreground{214, 219, 228, 255};
inline constexpr Rgba cursor{120, 170, 255, 255};
inline constexpr Rgba selection{70, 130, 230, 90};
inline constexpr Rgba hint_box{40, 90, 180, 220};
}  // namespace term_colors

// Entry 0..255 of the indexed palette: 16 named colours, the 6 x 6 x 6 cube, 24 greys.
Rgba term_palette(std::uint8_t index);

// The colours of a cell's attributes: its text colour and the colour of its area.
struct TermCellColors {
  Rgba text;
  Rgba area;
};
TermCellColors term_cell_colors(const VtCell& cell);

// Whether two cells share every attribute (the seven flags and both colours).
inline bool same_attributes(const VtCell& a, const VtCell& b) {
  return a.bold == b.bold && a.dim == b.dim && a.italic == b.italic && a.underline == b.underline &&
         a.inverse == b.inverse && a.hidden == b.hidden && a.strike == b.strike && a.fg == b.fg &&
         a.bg == b.bg;
}

// The font the rows are drawn with and its size in ImGui units.
struct TermFont {
  ImFont* font = nullptr;
  float px = 0;
};

// Paints `rows` rows of `cols` cells starting at the absolute row (scrollback length - offset),
// row i at origin.y + i x cell_h; rows past the screen are skipped. Cells of equal attributes
// holding ASCII characters are drawn as one run; other characters one by one. A selection
// (ordered start-first) is covered after each row's text.
void paint_term_rows(ImDrawList& dl, const VtScreen& screen, TermFont font, unsigned cols,
                     unsigned rows, std::size_t offset, ImVec2 origin, float cell_w, float cell_h,
                     const std::optional<TermSpan>& selection);

}  // namespace calv
