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
  top_ = 0;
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

// Moves `row` to the scrollback and leaves in it the storage of the row that pushed out, if
// any, so that a full scrollback scrolls without allocating.
void VtScreen::push_scrollback(VtRow& row) {
  VtRow recycled;
  push_scrollback(std::move(row), &recycled);
  row = std::move(recycled);
}

void VtScreen::settle_rows() {
  if (top_ != 0) {
    std::rotate(grid.begin(), grid.begin() + top_, grid.end());
    top_ = 0;
  }
}

void VtScreen::scroll_up(unsigned top, unsigned bottom, unsigned count, bool to_scrollback) {
  if (top > bottom || bottom >= grid.size()) return;
  count = std::min(count, bottom - top + 1);
  if (count == 0) return;
  const VtCell fill = blank();
  const bool keep = to_scrollback && top == 0 && !alt_active;
  if (in_feed_ && top == 0 && bottom + 1 == grid.size()) {
    // The whole screen: the top row becomes the bottom one, nothing else moves.
    for (unsigned i = 0; i < count; ++i) {
      VtRow& r = row(0);
      if (keep) push_scrollback(r);
      reset_row(r, cols, fill);
      if (++top_ == grid.size()) top_ = 0;
    }
    return;
  }
  settle_rows();
  if (keep) {
    for (unsigned i = 0; i < count; ++i) push_scrollback(grid[top + i]);
  }
  std::rotate(grid.begin() + top, grid.begin() + top + count, grid.begin() + bottom + 1);
  for (unsigned r = bottom + 1 - count; r <= bottom; ++r) reset_row(grid[r], cols, fill);
}

void VtScreen::scroll_down(unsigned top, unsigned bottom, unsigned count) {
  if (top > bottom || bottom >= grid.size()) return;
  count = std::min(count, bottom - top + 1);
  if (count == 0) return;
  const VtCell fill = blank();
  if (in_feed_ && top == 0 && bottom + 1 == grid.size()) {
    for (unsigned i = 0; i < count; ++i) {
      top_ = top_ == 0 ? static_cast<unsigned>(grid.size()) - 1 : top_ - 1;
      reset_row(row(0), cols, fill);
    }
    return;
  }
  settle_rows();
  std::rotate(grid.begin() + top, grid.begin() + bottom + 1 - count, grid.begin() + bottom + 1);
  for (unsigned r = top; r < top + count; ++r) reset_row(grid[r], cols, fill);
}

void VtScreen::resize(unsigned new_cols, unsigned new_rows) {
  new_cols = clamp_size(new_cols, max_cols);
  new_rows = clamp_size(new_rows, max_rows);
  if (new_cols == cols && new_rows == rows) return;
  settle_rows();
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
  return index < grid.size() ? &row(static_cast<unsigned>(index)) : nullptr;
}

void VtScreen::feed(std::string_view bytes) {
  // Whatever happens inside (even an allocation failure), callers find the rows in order.
  struct Settle {
    VtScreen& s;
    ~Settle() {
      s.in_feed_ = false;
      s.settle_rows();
    }
  } settle{*this};
  in_feed_ = true;
  parser.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), *this);
}

}  // namespace calv
