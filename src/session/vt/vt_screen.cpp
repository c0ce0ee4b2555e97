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

std::vector<VtRow> VtScreen::blank_grid() const {
  return std::vector<VtRow>(rows, VtRow{std::vector<VtCell>(cols, default_blank()), false});
}

void VtScreen::reset_tab_stops() {
  tab_stops.assign(cols, false);
  for (unsigned c = 0; c < cols; c += 8) tab_stops[c] = true;
}

// Everything as at creation, for the current size, except the scrollback, its limit, the
// answers not yet sent and the byte layer (which is between sequences when this runs).
void VtScreen::reset_state() {
  grid = blank_grid();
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
  const VtCell blank = erase_blank(pen);
  const bool keep = to_scrollback && top == 0 && !alt_active;
  for (unsigned i = 0; i < count; ++i) {
    VtRow out = std::move(grid[top]);
    std::move(grid.begin() + top + 1, grid.begin() + bottom + 1, grid.begin() + top);
    VtRow fresh;
    if (keep) push_scrollback(std::move(out), &fresh);
    else fresh = std::move(out);
    fresh.cells.assign(cols, blank);
    fresh.wrapped = false;
    grid[bottom] = std::move(fresh);
  }
}

void VtScreen::scroll_down(unsigned top, unsigned bottom, unsigned count) {
  if (top > bottom || bottom >= grid.size()) return;
  count = std::min(count, bottom - top + 1);
  const VtCell blank = erase_blank(pen);
  for (unsigned i = 0; i < count; ++i) {
    VtRow out = std::move(grid[bottom]);
    std::move_backward(grid.begin() + top, grid.begin() + bottom, grid.begin() + bottom + 1);
    out.cells.assign(cols, blank);
    out.wrapped = false;
    grid[top] = std::move(out);
  }
}

// Brings one grid to new_rows x new_cols without re-wrapping. Rows removed from the top go
// to the scrollback when `to_scrollback`; `keep` is the row that must survive, and follows it.
void VtScreen::fit_grid(std::vector<VtRow>& g, unsigned new_cols, unsigned new_rows,
                        unsigned& keep, bool to_scrollback) {
  if (g.size() > new_rows) {
    std::size_t excess = g.size() - new_rows;
    std::size_t k = keep + 1 > new_rows ? keep + 1 - new_rows : 0;
    k = std::min(k, excess);
    for (std::size_t i = 0; i < k; ++i) {
      if (to_scrollback) push_scrollback(std::move(g[i]), nullptr);
    }
    g.erase(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(k));
    keep -= static_cast<unsigned>(k);
    g.resize(new_rows);
  }
  while (g.size() < new_rows) g.push_back(VtRow{std::vector<VtCell>(new_cols, default_blank()), false});
  for (VtRow& row : g) row.cells.resize(new_cols, default_blank());
}

void VtScreen::resize(unsigned new_cols, unsigned new_rows) {
  new_cols = clamp_size(new_cols, max_cols);
  new_rows = clamp_size(new_rows, max_rows);
  if (new_cols == cols && new_rows == rows) return;
  if (!alt_active) {
    fit_grid(grid, new_cols, new_rows, cursor_row, true);
  } else {
    fit_grid(grid, new_cols, new_rows, cursor_row, false);
    if (saved_main) {
      unsigned top = 0;
      fit_grid(*saved_main, new_cols, new_rows, top, false);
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
