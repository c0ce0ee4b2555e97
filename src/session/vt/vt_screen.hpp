// The terminal emulator's state: the cell grid, the scrollback, the alternate screen, the
// cursor, modes and character sets, and the answers waiting to go back to the peer.
// `feed` runs the byte layer (vt_parser.hpp) with the screen as its sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/vt/vt_cell.hpp"
#include "session/vt/vt_grid.hpp"
#include "session/vt/vt_parser.hpp"

namespace calv {

// What ESC 7, CSI s and modes 1048/1049 keep for a later restore.
struct VtSavedCursor {
  unsigned col = 0;
  unsigned row = 0;
  std::uint8_t shift = 0;
  VtAttrs pen{};
  bool g0_graphics = false;
  bool g1_graphics = false;
  bool origin_mode = false;
};

// A place for selections: a row counted over scrollback then grid, and a column.
struct VtPos {
  std::size_t row = 0;
  unsigned col = 0;
};

class VtScreen {
 public:
  static constexpr unsigned default_scrollback_limit = 5000;
  // Sizes outside [2, max] are brought into it: a recording header or a caller bug must not
  // make us allocate gigabytes of cells.
  static constexpr unsigned max_cols = 2000;
  static constexpr unsigned max_rows = 1000;
  static constexpr unsigned max_title_chars = 200;
  static constexpr unsigned max_repeat = 4096;

  VtScreen(unsigned cols, unsigned rows);

  // Interprets the peer's output. Sequences may be split over any number of calls.
  void feed(std::string_view bytes);
  void resize(unsigned cols, unsigned rows);

  // Region scrolls, rows top..bottom inclusive.
  void scroll_up(unsigned top, unsigned bottom, unsigned count, bool to_scrollback);
  void scroll_down(unsigned top, unsigned bottom, unsigned count);

  // Text of the cells between two positions (either order, end column inclusive).
  std::string selection_text(VtPos a, VtPos b) const;
  // Text of the cursor's logical line (the rows autowrap joined to it, at most 8 above).
  std::string current_line_text() const;
  // The visible grid, rows joined by "\n", trailing white space removed.
  std::string screen_text() const;
  // Rows first..last-1 of the grid, each without trailing white space.
  std::vector<std::string> lines(unsigned first, unsigned last) const;

  // Rows addressed over scrollback and grid together; nullptr past both.
  const VtRow* absolute_row(std::size_t index) const noexcept;
  std::size_t absolute_row_count() const noexcept { return scrollback.size() + grid.size(); }

  // Interpreter steps (also the byte layer's sink).
  void print(char32_t ch);
  void print_run(const char* text, std::size_t len);
  void execute(std::uint8_t control);
  void esc_dispatch(std::uint8_t final);
  void designate(std::string_view intermediates, std::uint8_t final);
  void csi_dispatch(std::span<const std::uint32_t> params, std::optional<std::uint8_t> marker,
                    std::string_view intermediates, std::uint8_t final);
  void sgr(std::span<const std::uint32_t> params);
  void osc_dispatch(std::string_view text);
  void save_cursor();
  void restore_cursor();
  void tab_forward(unsigned count);

  // The shown grid (the alternate one while alt_active), top row first whenever no `feed`
  // call is running.
  std::vector<VtRow> grid;
  std::deque<VtRow> scrollback;
  std::vector<bool> tab_stops;
  std::string title;
  std::string replies;
  std::optional<std::vector<VtRow>> saved_main;
  std::optional<VtSavedCursor> saved_cursor;
  unsigned cols = 2;
  unsigned rows = 2;
  unsigned scrollback_limit = default_scrollback_limit;
  unsigned cursor_col = 0;
  unsigned cursor_row = 0;
  unsigned scroll_top = 0;
  unsigned scroll_bottom = 1;
  std::uint8_t shift = 0;
  char32_t last_char = U' ';
  bool g0_graphics = false;
  bool g1_graphics = false;
  bool wrap_pending = false;
  VtAttrs pen{};
  bool autowrap = true;
  bool origin_mode = false;
  bool insert_mode = false;
  bool cursor_visible = true;
  bool app_cursor_keys = false;
  bool bracketed_paste = false;
  bool alt_active = false;
  // The byte layer: parse state and the buffers of the sequence being read.
  VtParser parser;

 private:
  void reset_state();
  void reset_tab_stops();
  void index();
  void reverse_index();
  void set_private_mode(std::uint32_t mode, bool on);
  void enter_alt_screen();
  void leave_alt_screen();
  void push_scrollback(VtRow&& row, VtRow* recycled);
  void push_scrollback(VtRow& row);
  VtCell blank() const { return erase_blank(pen); }
  // Row `r` of the screen (0 is the top). While `feed` runs, scrolling the whole screen only
  // turns `grid` like a ring: the top row is at grid[top_], and `feed` puts the rows back in
  // order before it returns, so one call pays O(rows) once rather than once per line.
  VtRow& row(unsigned r) noexcept {
    std::size_t i = std::size_t{top_} + r;
    if (i >= grid.size()) i -= grid.size();
    return grid[i];
  }
  const VtRow& row(unsigned r) const noexcept {
    std::size_t i = std::size_t{top_} + r;
    if (i >= grid.size()) i -= grid.size();
    return grid[i];
  }
  // Puts the rows of `grid` back in screen order.
  void settle_rows();
  unsigned top_ = 0;
  bool in_feed_ = false;
  void report_cursor();
};

}  // namespace calv
