/*
 * Draws the visible rows of a terminal screen, scrollback included, into an ImGui draw list. Each
 * row is cut into runs of ASCII cells with equal attributes, and the first cell of a run gives its
 * text and area colours. Area, glyphs and lines are issued in that order because later shapes
 * cover earlier ones, and the selection goes over the finished row.
 */
#include "session/term/term_paint.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <string>

#include "base/utf8.hpp"
#include "ui/ui_paint.hpp"

namespace calv {

namespace {

constexpr std::array<Rgba, 16> kNamed = {{
    {12, 12, 12, 255},    {197, 15, 31, 255},   {19, 161, 14, 255},   {193, 156, 0, 255},
    {0, 95, 218, 255},    {136, 23, 152, 255},  {58, 150, 221, 255},  {204, 204, 204, 255},
    {118, 118, 118, 255}, {231, 72, 86, 255},   {22, 198, 12, 255},   {249, 241, 165, 255},
    {59, 120, 255, 255},  {180, 0, 158, 255},   {97, 214, 214, 255},  {242, 242, 242, 255},
}};

constexpr std::uint8_t cube_level(int component) {
  return component == 0 ? 0 : static_cast<std::uint8_t>(55 + 40 * component);
}

bool is_white(char32_t ch) {
  if (ch < 0x80) return ch == ' ' || (ch >= '\t' && ch <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(ch));
}

// Bold brightens only indexed colours 0 to 7, so index 1 is looked up as 9; default and RGB
// colours ignore it.
Rgba resolve(const VtColor& c, bool bold, Rgba fallback) {
  switch (c.kind) {
    case VtColor::Kind::Default: return fallback;
    case VtColor::Kind::Indexed: {
      std::uint8_t i = c.index();
      if (bold && i < 8) i = static_cast<std::uint8_t>(i + 8);
      return term_palette(i);
    }
    case VtColor::Kind::Rgb: return Rgba{c.r, c.g, c.b, 255};
  }
  return fallback;
}

}  // namespace

Rgba term_palette(std::uint8_t index) {
  if (index < 16) return kNamed[index];
  if (index < 232) {
    // Red is the highest base-6 digit: index 208 gives i = 192, digits 5, 2, 0, hence (255, 135,
    // 0).
    int i = index - 16;
    return Rgba{cube_level(i / 36), cube_level((i / 6) % 6), cube_level(i % 6), 255};
  }
  // The greys run from 8 at index 232 to 238 at 255, so the sum fits in a byte.
  auto level = static_cast<std::uint8_t>(8 + 10 * (index - 232));
  return Rgba{level, level, level, 255};
}

TermCellColors term_cell_colors(const VtCell& cell) {
  Rgba fg = resolve(cell.fg, cell.bold, term_colors::foreground);
  Rgba bg = resolve(cell.bg, false, term_colors::background);
  // Swapping resolved colours lets defaults invert too, and makes dim act on whichever colour ends
  // up as text.
  if (cell.inverse) std::swap(fg, bg);
  TermCellColors out{fg, bg};
  // Dim is the text colour at 60 % (every channel, alpha included, of the premultiplied form).
  if (cell.dim) out.text = scaled(out.text, 0.6f);
  // Comes last so that neither inverse nor dim can make the text differ from its area.
  if (cell.hidden) out.text = out.area;
  return out;
}

void paint_term_rows(ImDrawList& dl, const VtScreen& screen, TermFont font, unsigned cols,
                     unsigned rows, std::size_t offset, ImVec2 origin, float cell_w, float cell_h,
                     const std::optional<TermSpan>& selection) {
  const std::size_t sb = screen.scrollback.size();
  // With 100 scrollback rows, offset 30 starts at row 70; a larger offset than the scrollback
  // stops at row 0 instead of wrapping.
  const std::size_t first = sb > offset ? sb - offset : 0;
  const ImU32 default_area = to_imu32(term_colors::background);
  const ImU32 selection_col = to_imu32(term_colors::selection);
  const float half_line = pt(0.5f);
  // One run's text; ASCII runs are at most a row long, a lone character at most 4 bytes.
  std::string text;
  text.reserve(std::max<std::size_t>(cols, 8) + 1);

  for (unsigned i = 0; i < rows; ++i) {
    const std::size_t abs = first + i;
    const VtRow* row = screen.absolute_row(abs);
    if (!row) break;
    const float y = origin.y + static_cast<float>(i) * cell_h;
    const std::size_t n = std::min<std::size_t>(cols, row->cells.size());
    const VtCell* cells = row->cells.data();

    std::size_t start = 0;
    while (start < n) {
      const VtCell& head = cells[start];
      std::size_t end = start + 1;
      text.clear();
      bool blank = is_white(head.ch);
      if (head.ch < 0x80) {
        text.push_back(static_cast<char>(head.ch));
        // Only ASCII cells are joined: a run is placed once, at its first cell, so the font's
        // advance must match cell_w. Any other character is its own run, placed on the grid by
        // itself.
        while (end < n && cells[end].ch < 0x80 && same_attributes(cells[end], head)) {
          char c = static_cast<char>(cells[end].ch);
          blank = blank && is_white(cells[end].ch);
          text.push_back(c);
          ++end;
        }
      } else {
        append_utf8(text, head.ch);
      }

      const TermCellColors colors = term_cell_colors(head);
      const float x0 = origin.x + static_cast<float>(start) * cell_w;
      const float x1 = origin.x + static_cast<float>(end) * cell_w;
      const ImU32 area = to_imu32(colors.area);
      if (area != default_area) dl.AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + cell_h), area);
      const ImU32 fg = to_imu32(colors.text);
      // Blank runs skip only the glyphs; their area and lines are still drawn.
      if (!blank) dl.AddText(font.font, font.px, ImVec2(x0, y), fg, text.data(), text.data() + text.size());
      // Lines one point thick centred on their height, as plain rectangles.
      if (head.underline) {
        const float ly = y + cell_h - pt(1.5f);
        dl.AddRectFilled(ImVec2(x0, ly - half_line), ImVec2(x1, ly + half_line), fg);
      }
      if (head.strike) {
        const float ly = y + 0.55f * cell_h;
        dl.AddRectFilled(ImVec2(x0, ly - half_line), ImVec2(x1, ly + half_line), fg);
      }
      start = end;
    }

    // Selection rows use the same numbering as abs, so the highlight follows its text when
    // scrolling. Without the cols check, cols - 1 could wrap.
    if (selection && abs >= selection->start.row && abs <= selection->end.row && cols > 0) {
      const unsigned c0 = abs == selection->start.row ? selection->start.col : 0;
      const unsigned c1 = abs == selection->end.row ? selection->end.col : cols - 1;
      if (c1 >= c0) {
        // The end column is included: columns 2 to 4 cover three cells.
        dl.AddRectFilled(ImVec2(origin.x + static_cast<float>(c0) * cell_w, y),
                         ImVec2(origin.x + static_cast<float>(c1 + 1) * cell_w, y + cell_h), selection_col);
      }
    }
  }
}

}  // namespace calv
