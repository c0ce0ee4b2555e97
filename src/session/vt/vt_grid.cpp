/*
 * Edits rows of cells in place and builds or resizes whole grids. The erase, insert and delete
 * edits clip their range to the cells present, so a row keeps its length; reset_row and fit_grid
 * set the width. No state is kept between calls.
 */
#include "session/vt/vt_grid.hpp"

#include <algorithm>
#include <utility>

namespace calv {

std::vector<VtRow> blank_grid(unsigned cols, unsigned rows) {
  return std::vector<VtRow>(rows, VtRow{std::vector<VtCell>(cols, default_blank()), false});
}

void reset_row(VtRow& row, unsigned cols, const VtCell& blank) {
  const VtCell b = blank;  // `blank` may live in the row itself
  row.cells.resize(cols);     // keeps the storage when it is large enough
  fill_cells(row.cells.data(), cols, b);
  row.wrapped = false;
}

void erase_cells(VtRow& row, unsigned from, unsigned to, const VtCell& blank) {
  to = std::min<unsigned>(to, static_cast<unsigned>(row.cells.size()));
  if (from < to) fill_cells(row.cells.data() + from, to - from, blank);
}

void insert_cells(VtRow& row, unsigned at, unsigned count, const VtCell& blank) {
  auto& cells = row.cells;
  if (at >= cells.size()) return;
  count = std::min<unsigned>(count, static_cast<unsigned>(cells.size()) - at);
  // Copies from the right end, since the ranges overlap and a forward move would overwrite cells
  // still to be moved.
  std::move_backward(cells.begin() + at, cells.end() - count, cells.end());
  fill_cells(cells.data() + at, count, blank);
}

void delete_cells(VtRow& row, unsigned at, unsigned count, const VtCell& blank) {
  auto& cells = row.cells;
  if (at >= cells.size()) return;
  count = std::min<unsigned>(count, static_cast<unsigned>(cells.size()) - at);
  std::move(cells.begin() + at + count, cells.end(), cells.begin() + at);
  fill_cells(cells.data() + cells.size() - count, count, blank);
}

void fit_grid(std::vector<VtRow>& grid, unsigned cols, unsigned rows, unsigned& keep,
              const std::function<void(VtRow&&)>& removed) {
  if (grid.size() > rows) {
    const std::size_t excess = grid.size() - rows;
    // Rows above `keep` go only as far as needed: 24 rows cut to 10 with `keep` 20 gives k = 11 of
    // the excess 14, so `keep` becomes 9, the last row, and the resize drops 3 from the bottom.
    const std::size_t k = std::min<std::size_t>(keep + 1 > rows ? keep + 1 - rows : 0, excess);
    if (removed) {
      for (std::size_t i = 0; i < k; ++i) removed(std::move(grid[i]));
    }
    grid.erase(grid.begin(), grid.begin() + static_cast<std::ptrdiff_t>(k));
    keep -= static_cast<unsigned>(k);
    grid.resize(rows);
  }
  while (grid.size() < rows) grid.push_back(VtRow{std::vector<VtCell>(cols, default_blank()), false});
  for (VtRow& row : grid) row.cells.resize(cols, default_blank());
}

}  // namespace calv
