// CSI sequences: cursor movement, erasing, inserting and deleting, scrolling, modes, reports.
#include <algorithm>

#include <fmt/format.h>

#include "session/vt/vt_screen.hpp"

namespace calv {

namespace {

// A missing parameter reads as 0, so callers treat omitted and explicit zero alike.
std::uint32_t param_at(std::span<const std::uint32_t> p, std::size_t i) { return i < p.size() ? p[i] : 0; }

}  // namespace

void VtScreen::report_cursor() {
  // In origin mode the row counts from the top margin. The inner min keeps the unsigned
  // subtraction from wrapping: with the cursor on row 2 and the margin at 5 the result is 0,
  // reported as 1.
  const unsigned row = origin_mode ? cursor_row - std::min(cursor_row, scroll_top) : cursor_row;
  replies += fmt::format("\x1b[{};{}R", row + 1, cursor_col + 1);
}


void VtScreen::enter_alt_screen() {
  // Entering twice must not store the alternate grid over the saved main one. The margins below
  // are reset even when the screen was already active.
  if (!alt_active) {
    settle_rows();
    saved_main = std::move(grid);
    grid = blank_grid(cols, rows);
    alt_active = true;
  }
  scroll_top = 0;
  scroll_bottom = rows - 1;
}

void VtScreen::leave_alt_screen() {
  if (alt_active) {
    settle_rows();
    // saved_main is filled whenever alt_active is set, which makes the dereference valid. The
    // alternate grid's contents are dropped here.
    grid = std::move(*saved_main);
    saved_main.reset();
    alt_active = false;
  }
  scroll_top = 0;
  scroll_bottom = rows - 1;
}

void VtScreen::set_private_mode(std::uint32_t mode, bool on) {
  switch (mode) {
    case 1:
      app_cursor_keys = on;
      break;
    case 6:
      origin_mode = on;
      cursor_col = 0;
      // Changing the mode also homes the cursor, to the top margin when switching on and to row 0
      // when switching off.
      cursor_row = on ? scroll_top : 0;
      // The cursor moved: a wrap still pending from the old place would push the next
      // character onto the following row.
      wrap_pending = false;
      break;
    case 7:
      autowrap = on;
      break;
    case 25:
      cursor_visible = on;
      break;
    case 47:
    case 1047:
      if (on) enter_alt_screen();
      else leave_alt_screen();
      break;
    case 1048:
      if (on) save_cursor();
      else restore_cursor();
      break;
    case 1049:
      // Both screens share one cursor, so it is saved before the switch and restored after the
      // return; the main screen then gets its old position and pen back.
      if (on) {
        save_cursor();
        enter_alt_screen();
      } else {
        leave_alt_screen();
        restore_cursor();
      }
      break;
    case 2004:
      bracketed_paste = on;
      break;
    default:
      break;
  }
}

void VtScreen::csi_dispatch(std::span<const std::uint32_t> params, std::optional<std::uint8_t> marker,
                            std::string_view intermediates, std::uint8_t final) {
  if (!intermediates.empty()) return;
  // Sequences with a marker end here, so a private form of J or K never runs the plain erase
  // below.
  if (marker) {
    if (*marker == '>' && final == 'c') {
      replies += "\x1b[>0;10;1c";
    } else if (*marker == '?' && (final == 'h' || final == 'l')) {
      for (std::uint32_t mode : params) set_private_mode(mode, final == 'h');
    }
    return;
  }

  const std::uint32_t p0 = param_at(params, 0);
  // n is at least 1, so the n - 1 in CHA, HPA and VPA cannot wrap. J, K, g and n test p0 instead,
  // because there 0 has its own meaning or must not count as 1.
  const unsigned n = p0 == 0 ? 1 : p0;
  // A colour change keeps a pending wrap: the next character still goes to the next row.
  if (final != 'm') wrap_pending = false;
  const unsigned last_col = cols - 1;
  const unsigned last_row = rows - 1;

  switch (final) {
    case '@': {  // ICH
      insert_cells(row(cursor_row), cursor_col, n, blank());
      break;
    }
    case 'A':  // CUU
    case 'F': {  // CPL
      // The top margin stops a cursor that starts at or below it; one already above the region may
      // climb to row 0. With the margin at 5, going up 10 from row 8 ends on 5.
      const unsigned floor = cursor_row >= scroll_top ? scroll_top : 0;
      cursor_row = cursor_row >= floor + n ? cursor_row - n : floor;
      if (final == 'F') cursor_col = 0;
      break;
    }
    case 'B':  // CUD
    case 'e': {  // VPR
      // The mirror case: a cursor below the region may go down to the last row, others stop at the
      // bottom margin. The sum is made in 64 bits so that a huge count clamps instead of wrapping.
      const unsigned limit = cursor_row > scroll_bottom ? last_row : scroll_bottom;
      cursor_row = std::min<unsigned>(std::min<std::uint64_t>(std::uint64_t{cursor_row} + n, limit), limit);
      break;
    }
    case 'C':  // CUF
    case 'a':  // HPR
      cursor_col = static_cast<unsigned>(std::min<std::uint64_t>(std::uint64_t{cursor_col} + n, last_col));
      break;
    case 'D':  // CUB
      cursor_col = cursor_col > n ? cursor_col - n : 0;
      break;
    case 'E': {  // CNL
      const unsigned limit = std::max(scroll_bottom, cursor_row);
      cursor_row = static_cast<unsigned>(std::min<std::uint64_t>(std::uint64_t{cursor_row} + n, limit));
      cursor_col = 0;
      break;
    }
    case 'G':  // CHA
    case '`':  // HPA
      cursor_col = std::min(n - 1, last_col);
      break;
    case 'H':  // CUP
    case 'f': {  // HVP
      const std::uint32_t r = param_at(params, 0);
      const std::uint32_t c = param_at(params, 1);
      unsigned row = r == 0 ? 0 : r - 1;
      // In origin mode rows count from the top margin and cannot pass the bottom one: with margins
      // 5 and 10, a request for row 20 gives 19 + 5, clamped to 10.
      if (origin_mode) row = std::min(row + scroll_top, scroll_bottom);
      cursor_row = std::min(row, last_row);
      cursor_col = std::min(c == 0 ? 0u : c - 1, last_col);
      break;
    }
    case 'I':  // CHT
      tab_forward(n);
      break;
    case 'J': {  // ED
      switch (p0) {
        case 0:
          erase_cells(row(cursor_row), cursor_col, cols, blank());
          for (unsigned r = cursor_row + 1; r < rows; ++r) reset_row(row(r), cols, blank());
          break;
        case 1:
          for (unsigned r = 0; r < cursor_row; ++r) reset_row(row(r), cols, blank());
          // The end is exclusive, so + 1 erases the cursor's own cell too.
          erase_cells(row(cursor_row), 0, cursor_col + 1, blank());
          break;
        case 2:
        case 3:
          // The whole grid is blanked but the cursor stays where it is.
          for (VtRow& row : grid) reset_row(row, cols, blank());
          if (p0 == 3) scrollback.clear();
          break;
        default:
          break;
      }
      break;
    }
    case 'K': {  // EL
      VtRow& line = row(cursor_row);
      if (p0 == 0) erase_cells(line, cursor_col, cols, blank());
      else if (p0 == 1) erase_cells(line, 0, cursor_col + 1, blank());
      else erase_cells(line, 0, cols, blank());
      // In all three variants the row stops counting as continued in the next one.
      line.wrapped = false;
      break;
    }
    case 'L':  // IL
    case 'M':  // DL
      if (cursor_row >= scroll_top && cursor_row <= scroll_bottom) {
        // No more rows can move than lie between the cursor and the bottom margin: from row 20
        // with the margin at 23, at most 4.
        const unsigned k = std::min(n, scroll_bottom - cursor_row + 1);
        if (final == 'L') scroll_down(cursor_row, scroll_bottom, k);
        else scroll_up(cursor_row, scroll_bottom, k, false);
        cursor_col = 0;
      }
      break;
    case 'P': {  // DCH
      delete_cells(row(cursor_row), cursor_col, n, blank());
      break;
    }
    case 'S':  // SU
      scroll_up(scroll_top, scroll_bottom, n, true);
      break;
    case 'T':  // SD (with several parameters it is xterm's mouse tracking, not a scroll)
      if (params.size() <= 1) scroll_down(scroll_top, scroll_bottom, n);
      break;
    case 'X': {  // ECH
      // Erases in place without shifting the rest of the row, and leaves the cursor where it is.
      const unsigned to = static_cast<unsigned>(std::min<std::uint64_t>(std::uint64_t{cursor_col} + n, cols));
      erase_cells(row(cursor_row), cursor_col, to, blank());
      break;
    }
    case 'Z':  // CBT
      // Column 0 ends the walk even when no stop is set there.
      for (unsigned i = 0; i < n && cursor_col > 0; ++i) {
        unsigned c = cursor_col - 1;
        while (c > 0 && !tab_stops[c]) --c;
        cursor_col = c;
      }
      break;
    case 'b': {  // REP
      // The cap bounds the work that one short sequence can demand.
      const unsigned k = std::min(n, max_repeat);
      // Read once before the loop, so each pass prints the same character whatever print stores.
      const char32_t ch = last_char;
      for (unsigned i = 0; i < k; ++i) print(ch);
      break;
    }
    case 'c':  // DA
      replies += "\x1b[?1;2c";
      break;
    case 'd': {  // VPA
      unsigned row = n - 1;
      if (origin_mode) row = std::min(row + scroll_top, scroll_bottom);
      cursor_row = std::min(row, last_row);
      break;
    }
    case 'g':  // TBC
      if (p0 == 3) std::fill(tab_stops.begin(), tab_stops.end(), false);
      else if (p0 == 0) tab_stops[cursor_col] = false;
      break;
    case 'h':  // SM
    case 'l':  // RM
      // The 4 may stand anywhere in the list; other modes are ignored.
      if (std::find(params.begin(), params.end(), 4u) != params.end()) insert_mode = final == 'h';
      break;
    case 'm':
      sgr(params);
      break;
    case 'n':  // DSR
      if (!params.empty() && p0 == 5) replies += "\x1b[0n";
      else if (!params.empty() && p0 == 6) report_cursor();
      break;
    case 'r': {  // DECSTBM
      const std::uint32_t t = param_at(params, 0);
      const std::uint32_t b = param_at(params, 1);
      const unsigned top = t == 0 ? 0 : t - 1;
      const unsigned bottom = b == 0 ? last_row : b - 1;
      // The region needs at least two rows and must fit the grid. A rejected request changes
      // neither margins nor cursor: 5;5 gives top 4 and bottom 4, so nothing happens.
      if (top < bottom && bottom < rows) {
        scroll_top = top;
        scroll_bottom = bottom;
        cursor_col = 0;
        cursor_row = origin_mode ? scroll_top : 0;
      }
      break;
    }
    case 's':  // SCOSC
      // With parameters this final byte can mean left and right margins, so only the bare form
      // saves.
      if (params.empty()) save_cursor();
      break;
    case 'u':  // SCORC
      restore_cursor();
      break;
    default:
      break;
  }
}

}  // namespace calv
