// The cell grid layer: operations on rows and on a grid of rows. They know nothing of the
// cursor, the modes or the byte parser; the screen state decides what to do and calls them.
#pragma once

#include <functional>
#include <vector>

#include "session/vt/vt_cell.hpp"

namespace calv {

// `rows` rows of `cols` default blanks.
std::vector<VtRow> blank_grid(unsigned cols, unsigned rows);

// Every cell of the row becomes `blank`, `cols` of them, and the row is no longer wrapped.
void reset_row(VtRow& row, unsigned cols, const VtCell& blank);

// Cells [from, to) become `blank` (clipped to the row).
void erase_cells(VtRow& row, unsigned from, unsigned to, const VtCell& blank);

// `count` blanks at `at`; the cells from there move right and the row keeps its length.
void insert_cells(VtRow& row, unsigned at, unsigned count, const VtCell& blank);

// `count` cells at `at` go; the rest moves left and blanks fill the end.
void delete_cells(VtRow& row, unsigned at, unsigned count, const VtCell& blank);

// Brings a grid to `rows` x `cols` without re-wrapping text. When it is too tall, rows go from
// the top first, as far as needed to keep row `keep` (handed to `removed` in order), then from
// the bottom; `keep` follows its row. Missing rows and cells are default blanks.
void fit_grid(std::vector<VtRow>& grid, unsigned cols, unsigned rows, unsigned& keep,
              const std::function<void(VtRow&&)>& removed);

}  // namespace calv
