// Creation, full reset, region scrolling and resizing of the cell grid.
#include "session/vt/vt_screen.hpp"

#include <algorithm>
#include <utility>

namespace calv {

namespace {

unsigned clamp_size(unsigned v, unsigned max) { return std::clamp(v, 2u, max); }

}  // namespace

VtScreen::VtScreen(unsigned c, unsigned r)
    : cols(clamp_size(c, max_cols)), rows(clamp_size(r, max_rows)) {
  reset_state();
}

void VtScreen::reset_tab_stops() {
  tab_stops.assign(cols, false);
  for (unsigned c = 0; c < cols; c += 8) tab_stops[c] = true;
}

// Everything as at creation, for the current size, except the scrollback, its limit, the
// answers not yet sent and the byte layer (which is between sequences when this runs).
void VtScreen::reset_state() {
  grid = blank_grid(cols, rows);
  reset_tab_stops();
  title.clear();
  saved_main.reset();
  saved_cursor.reset();
  cursor_col = 0;
  cursor_row = 0;
  scroll_top = 0;
  scroll_bottom = rows - 1;
  shift = 0;
  last_char = U' ';
  g0_graphics = false;
  g1_graphics = false;
  wrap_pending = false;
  pen = VtAttrs{};
  autowrap = true;
  origin_mode = false;
  insert_mode = false;
  cursor_visible = true;
  app_cursor_keys = false;
  bracketed_paste = false;
  alt_active = false;
}

// Appends a row to the scrollback; when that pushes out the oldest row, its cell storage is
// handed back through `recycled` so the caller can reuse it instead of allocating.
void VtScreen::push_scrollback(VtRow&& row, VtRow* recycled) {
  scrollback.push_back(std::move(row));
  while (scrollback.size() > scrollback_limit) {
    if (recycled) *recycled = std::move(scrollback.front());
    scrollback.pop_front();
  }
}

void VtScreen::scroll_up(unsigned top, unsigned bottom, unsigned count, bool to_scrollback) {
  if (top > bottom || bottom >= grid.size()) return;
  count = std::min(count, bottom - top + 1);
  const VtCell fill = blank();
  const bool keep = to_scrollback && top == 0 && !alt_active;
  for (unsigned i = 0; i < count; ++i) {
    VtRow out = shift_rows_up(grid, top, bottom);
    VtRow fresh;
    if (keep) push_scrollback(std::move(out), &fresh);
    else fresh = std::move(out);
    reset_row(fresh, cols, fill);
    grid[bottom] = std::move(fresh);
  }
}

void VtScreen::scroll_down(unsigned top, unsigned bottom, unsigned count) {
  if (top > bottom || bottom >= grid.size()) return;
  count = std::min(count, bottom - top + 1);
  const VtCell fill = blank();
  for (unsigned i = 0; i < count; ++i) {
    VtRow out = shift_rows_down(grid, top, bottom);
    reset_row(out, cols, fill);
    grid[top] = std::move(out);
  }
}

void VtScreen::resize(unsigned new_cols, unsigned new_rows) {
  new_cols = clamp_size(new_cols, max_cols);
  new_rows = clamp_size(new_rows, max_rows);
  if (new_cols == cols && new_rows == rows) return;
  if (!alt_active) {
    fit_grid(grid, new_cols, new_rows, cursor_row, [this](VtRow&& row) { push_scrollback(std::move(row), nullptr); });
  } else {
    // Rows leaving the alternate screen, or the hidden main grid, are dropped.
    fit_grid(grid, new_cols, new_rows, cursor_row, nullptr);
    if (saved_main) {
      unsigned top = 0;
      fit_grid(*saved_main, new_cols, new_rows, top, nullptr);
    }
  }
  cols = new_cols;
  rows = new_rows;
  cursor_col = std::min(cursor_col, cols - 1);
  cursor_row = std::min(cursor_row, rows - 1);
  scroll_top = 0;
  scroll_bottom = rows - 1;
  wrap_pending = false;
  reset_tab_stops();
}

const VtRow* VtScreen::absolute_row(std::size_t index) const noexcept {
  if (index < scrollback.size()) return &scrollback[index];
  index -= scrollback.size();
  return index < grid.size() ? &grid[index] : nullptr;
}

void VtScreen::feed(std::string_view bytes) {
  parser.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), *this);
}

}  // namespace calv
