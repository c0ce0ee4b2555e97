/*
 * Turns cell attributes into colours and writes the visible rows straight into an ImGui draw list
 * as quads. For each row, paint_term_rows cuts the cells into runs, asks term_cell_colors once per
 * run, and emits the area, the glyphs and the lines in that order, with the selection over them at
 * the end. Indexed colours come from a palette computed at compile time. Each row reserves its
 * room in advance, so the count of quads written must stay exact.
 */
#include "session/term_view/term_paint.hpp"

#include <imgui_internal.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>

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
  // Components 0 to 5 give 0, 95, 135, 175, 215 and 255; the first step is wider than the others,
  // so 0 needs its own case.
  return component == 0 ? 0 : static_cast<std::uint8_t>(55 + 40 * component);
}

// 16 named colours, the 6 x 6 x 6 cube from 16, 24 greys from 232.
constexpr std::array<Rgba, 256> make_palette() {
  std::array<Rgba, 256> p{};
  for (int i = 0; i < 256; ++i) {
    if (i < 16) {
      p[i] = kNamed[i];
    } else if (i < 232) {
      int c = i - 16;
      // The index is 36 x red + 6 x green + blue: entry 208 gives c = 192, components 5, 2, 0 and
      // the colour 255, 135, 0.
      p[i] = Rgba{cube_level(c / 36), cube_level((c / 6) % 6), cube_level(c % 6), 255};
    } else {
      auto level = static_cast<std::uint8_t>(8 + 10 * (i - 232));
      p[i] = Rgba{level, level, level, 255};
    }
  }
  return p;
}
constexpr std::array<Rgba, 256> kPalette = make_palette();

bool is_white(char32_t ch) {
  if (ch < 0x80) return ch == ' ' || (ch >= '\t' && ch <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(ch));
}

Rgba resolve(const VtColor& c, bool bold, Rgba fallback) {
  switch (c.kind) {
    case VtColor::Kind::Default: return fallback;
    case VtColor::Kind::Indexed: {
      std::uint8_t i = c.index();
      // Bold moves the first eight colours to their bright versions, index 1 to 9 for example.
      // Backgrounds are resolved with bold false and keep their index.
      if (bold && i < 8) i = static_cast<std::uint8_t>(i + 8);
      return kPalette[i];
    }
    case VtColor::Kind::Rgb: return Rgba{c.r, c.g, c.b, 255};
  }
  return fallback;
}

}  // namespace

Rgba term_palette(std::uint8_t index) { return kPalette[index]; }

TermCellColors term_cell_colors(const VtCell& cell) {
  Rgba fg = resolve(cell.fg, cell.bold, term_colors::foreground);
  Rgba bg = resolve(cell.bg, false, term_colors::background);
  // The order matters: the swap works on resolved colours, so default colours invert too. Dim then
  // applies to whichever colour ended up as text, and hidden comes last so that the text matches
  // the area exactly.
  if (cell.inverse) std::swap(fg, bg);
  TermCellColors out{fg, bg};
  // Dim is the text colour at 60 % (every channel, alpha included, of the premultiplied form).
  if (cell.dim) out.text = scaled(out.text, 0.6f);
  if (cell.hidden) out.text = out.area;
  return out;
}

void paint_term_rows(ImDrawList& dl, const VtScreen& screen, TermFont font, unsigned cols,
                     unsigned rows, std::size_t offset, ImVec2 origin, float cell_w, float cell_h,
                     const std::optional<TermSpan>& selection) {
  // With no columns, the cols - 1 used for the selection would wrap round to a huge number.
  if (!font.font || !dl._Data || cols == 0) return;
  const ImFont& f = *font.font;
  const float scale = font.px / f.FontSize;
  // Plain rectangles sample the white pixel of the font atlas, so they share the glyphs' texture
  // and can go into the same reservation.
  const ImVec2 white = dl._Data->TexUvWhitePixel;
  const std::size_t sb = screen.scrollback.size();
  // An offset beyond the scrollback starts at its oldest row. With 100 rows of scrollback and an
  // offset of 30, painting starts at absolute row 70.
  const std::size_t first = sb > offset ? sb - offset : 0;
  const ImU32 default_area = to_imu32(term_colors::background);
  const ImU32 selection_col = to_imu32(term_colors::selection);
  const float half_line = pt(0.5f);
  const float underline_dy = cell_h - pt(1.5f);
  const float strike_dy = 0.55f * cell_h;
  const ImVec4 clip = dl._CmdHeader.ClipRect;

  for (unsigned i = 0; i < rows; ++i) {
    const std::size_t abs = first + i;
    const VtRow* row = screen.absolute_row(abs);
    if (!row) break;
    const float y = origin.y + static_cast<float>(i) * cell_h;
    // y only grows, so the first row below the clip rectangle ends the loop, while rows above it
    // are merely skipped.
    if (y >= clip.w) break;
    if (y + cell_h <= clip.y) continue;
    const std::size_t n = std::min<std::size_t>(cols, row->cells.size());
    const VtCell* cells = row->cells.data();

    // Room for the worst case of the row: per cell an area, a glyph and two lines, and the
    // selection; what is not used is given back at the end of the row.
    const int max_quads = static_cast<int>(4 * n + 1);
    // PrimRectUV writes without checking for room, at six indices and four vertices a quad.
    // Drawing anything more per cell means raising max_quads first.
    dl.PrimReserve(max_quads * 6, max_quads * 4);
    int quads = 0;
    auto rect = [&](float x0, float y0, float x1, float y1, ImU32 colour) {
      dl.PrimRectUV(ImVec2(x0, y0), ImVec2(x1, y1), white, white, colour);
      ++quads;
    };
    const float glyph_y = std::floor(y);

    std::size_t start = 0;
    while (start < n) {
      const VtCell& head = cells[start];
      // A run: cells of equal attributes holding ASCII characters; any other character alone.
      std::size_t end = start + 1;
      // A blank run skips only the glyphs; its area and lines are still drawn, so underlined
      // spaces show their line.
      bool blank = is_white(head.ch);
      if (head.ch < 0x80) {
        while (end < n && cells[end].ch < 0x80 && same_attributes(cells[end], head)) {
          blank = blank && is_white(cells[end].ch);
          ++end;
        }
      }

      const TermCellColors colors = term_cell_colors(head);
      const float x0 = origin.x + static_cast<float>(start) * cell_w;
      const float x1 = origin.x + static_cast<float>(end) * cell_w;
      const ImU32 area = to_imu32(colors.area);
      // Default areas are left out, which relies on the caller having filled the background
      // beforehand, as term_view does.
      if (area != default_area) rect(x0, y, x1, y + cell_h, area);
      const ImU32 fg = to_imu32(colors.text);
      if (!blank) {
        for (std::size_t c = start; c < end; ++c) {
          char32_t ch = cells[c].ch;
          if (ch > 0xFFFF) ch = 0xFFFD;  // beyond what the font atlas holds
          const ImFontGlyph* g = f.FindGlyph(static_cast<ImWchar>(ch));
          if (!g || !g->Visible) continue;
          // The pen comes from the column and not from glyph advances, so a glyph of unusual width
          // cannot shift the ones after it.
          const float pen = std::floor(origin.x + static_cast<float>(c) * cell_w);
          dl.PrimRectUV(ImVec2(pen + g->X0 * scale, glyph_y + g->Y0 * scale),
                        ImVec2(pen + g->X1 * scale, glyph_y + g->Y1 * scale), ImVec2(g->U0, g->V0),
                        ImVec2(g->U1, g->V1), fg);
          ++quads;
        }
      }
      // Lines one point thick centred on their height.
      if (head.underline) rect(x0, y + underline_dy - half_line, x1, y + underline_dy + half_line, fg);
      if (head.strike) rect(x0, y + strike_dy - half_line, x1, y + strike_dy + half_line, fg);
      start = end;
    }

    if (selection && abs >= selection->start.row && abs <= selection->end.row) {
      // Both ends are inclusive, and rows between them are covered in full. On 80 columns, a
      // selection from row 5 column 3 to row 7 column 2 covers 3 to 79, 0 to 79 and 0 to 2.
      const unsigned c0 = abs == selection->start.row ? selection->start.col : 0;
      const unsigned c1 = abs == selection->end.row ? selection->end.col : cols - 1;
      if (c1 >= c0) {
        rect(origin.x + static_cast<float>(c0) * cell_w, y, origin.x + static_cast<float>(c1 + 1) * cell_w,
             y + cell_h, selection_col);
      }
    }
    // Every path after PrimReserve must reach this line, or the draw command would include
    // vertices never written. An 80-cell row reserves 321 quads; if 90 were written, 231 go back.
    dl.PrimUnreserve((max_quads - quads) * 6, (max_quads - quads) * 4);
  }
}

}  // namespace calv
