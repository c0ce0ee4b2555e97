// Printing characters into the grid: dropped marks, DEC line-drawing set, autowrap, insert mode.
#include <algorithm>
#include <cstring>

#include "session/vt/vt_screen.hpp"

namespace calv {

namespace {

// Combining marks, zero-width characters and variation selectors: one cell per character
// leaves no room for them, so they are dropped rather than drawn over the next cell.
bool is_dropped(char32_t ch) {
  return (ch >= 0x0300 && ch <= 0x036F) || (ch >= 0x200B && ch <= 0x200F) ||
         (ch >= 0x20D0 && ch <= 0x20FF) || (ch >= 0xFE00 && ch <= 0xFE0F);
}

// DEC special graphics, "`" to "~"; 0 keeps the character as it is.
constexpr char32_t dec_graphics[] = {
    0x25C6, 0x2592, 0,      0,      0,      0,      0x00B0, 0x00B1,  // ` a b c d e f g
    0,      0,      0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  // h i j k l m n o
    0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  // p q r s t u v w
    0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,          // x y z { | } ~
};

}  // namespace

void VtScreen::print(char32_t ch) {
  if (is_dropped(ch)) return;
  if (ch >= U'`' && ch <= U'~' && (shift ? g1_graphics : g0_graphics)) {
    if (char32_t g = dec_graphics[ch - U'`']) ch = g;
  }
  if (wrap_pending && autowrap) {
    row(cursor_row).wrapped = true;
    cursor_col = 0;
    index();
  }
  wrap_pending = false;
  VtRow& line = row(cursor_row);
  if (insert_mode) insert_cells(line, cursor_col, 1, default_blank());
  VtCell& cell = line.cells[cursor_col];
  fill_cells(&cell, 1, pen_cell(pen, U' '));
  cell.ch = ch;
  last_char = ch;
  if (cursor_col + 1 < cols) ++cursor_col;
  else wrap_pending = true;
}

// A run of plain ASCII: the common case, written straight into the row.
void VtScreen::print_run(const char* text, std::size_t len) {
  if (insert_mode || (shift ? g1_graphics : g0_graphics)) {
    for (std::size_t i = 0; i < len; ++i) print(static_cast<unsigned char>(text[i]));
    return;
  }
  // Each cell is the pen's cell with its character set afterwards: building a cell per
  // character on the stack and copying it made every store wait on the one before.
  const VtCell tmpl = pen_cell(pen, U' ');
  while (len > 0) {
    if (wrap_pending) {
      if (autowrap) {
        row(cursor_row).wrapped = true;
        cursor_col = 0;
        index();
      }
      wrap_pending = false;
    }
    VtCell* out = row(cursor_row).cells.data() + cursor_col;
    const std::size_t k = std::min<std::size_t>(len, cols - cursor_col);
    for (std::size_t i = 0; i < k; ++i) {
      std::memcpy(static_cast<void*>(out + i), &tmpl, sizeof(VtCell));
      out[i].ch = static_cast<unsigned char>(text[i]);
    }
    last_char = static_cast<unsigned char>(text[k - 1]);
    text += k;
    len -= k;
    cursor_col += static_cast<unsigned>(k);
    if (cursor_col >= cols) {
      cursor_col = cols - 1;
      wrap_pending = true;
    }
  }
}

}  // namespace calv
