// C0 controls, ESC sequences, cursor save/restore, tab stops and line movements.
#include <algorithm>

#include "session/vt/vt_screen.hpp"

namespace calv {

void VtScreen::index() {
  wrap_pending = false;
  // Only the exact bottom margin scrolls. A cursor below the region steps down to the last row and
  // then stays there, leaving the region untouched.
  if (cursor_row == scroll_bottom) scroll_up(scroll_top, scroll_bottom, 1, true);
  else if (cursor_row + 1 < rows) ++cursor_row;
}

void VtScreen::reverse_index() {
  wrap_pending = false;
  if (cursor_row == scroll_top) scroll_down(scroll_top, scroll_bottom, 1);
  else if (cursor_row > 0) --cursor_row;
}

void VtScreen::tab_forward(unsigned count) {
  wrap_pending = false;
  for (unsigned i = 0; i < count && cursor_col + 1 < cols; ++i) {
    // The search starts one column on, so a cursor already on a stop moves to the next one. With
    // no stop left, c reaches cols and is clamped: at column 75 of 80 the cursor lands on 79.
    unsigned c = cursor_col + 1;
    while (c < cols && !tab_stops[c]) ++c;
    cursor_col = std::min(c, cols - 1);
  }
}

void VtScreen::execute(std::uint8_t control) {
  switch (control) {
    case 8:  // BS
      if (cursor_col > 0) --cursor_col;
      wrap_pending = false;
      break;
    case 9:  // HT
      tab_forward(1);
      break;
    case 10: case 11: case 12:  // LF, VT, FF
      index();
      break;
    case 13:  // CR
      cursor_col = 0;
      wrap_pending = false;
      break;
    case 14:  // SO
      shift = 1;
      break;
    case 15:  // SI
      shift = 0;
      break;
    default:
      break;
  }
}

void VtScreen::save_cursor() {
  // A pending wrap is not part of the saved state; restore_cursor clears it.
  saved_cursor = VtSavedCursor{cursor_col, cursor_row, shift, pen, g0_graphics, g1_graphics, origin_mode};
}

void VtScreen::restore_cursor() {
  wrap_pending = false;
  // Without a save the cursor goes home, while the pen, origin mode and character sets stay as
  // they are.
  if (!saved_cursor) {
    cursor_col = 0;
    cursor_row = 0;
    return;
  }
  const VtSavedCursor& s = *saved_cursor;
  pen = s.pen;
  origin_mode = s.origin_mode;
  g0_graphics = s.g0_graphics;
  g1_graphics = s.g1_graphics;
  shift = s.shift;
  // The grid may have become smaller since the save: a saved column of 100 becomes 79 on 80
  // columns.
  cursor_col = std::min(s.col, cols - 1);
  cursor_row = std::min(s.row, rows - 1);
}

void VtScreen::esc_dispatch(std::uint8_t final) {
  switch (final) {
    case '7':
      save_cursor();
      break;
    case '8':
      restore_cursor();
      break;
    case 'D':
      index();
      break;
    case 'E':
      cursor_col = 0;
      index();
      break;
    case 'H':
      tab_stops[cursor_col] = true;
      break;
    case 'M':
      reverse_index();
      break;
    case 'c':
      reset_state();
      break;
    default:
      break;
  }
}

void VtScreen::designate(std::string_view intermediates, std::uint8_t final) {
  if (intermediates.empty()) return;
  // A final byte other than '0' switches the slot's graphics set off.
  if (intermediates[0] == '(') g0_graphics = final == '0';
  else if (intermediates[0] == ')') g1_graphics = final == '0';
}

}  // namespace calv
