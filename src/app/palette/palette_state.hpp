// The command palette (Ctrl+K): whether it is open, the query typed and the selected row.
#pragma once

#include <cstddef>
#include <string>

namespace calv {

struct PaletteState {
  bool palette_open = false;
  std::string palette_query;
  std::size_t palette_selection = 0;
};

}  // namespace calv
