// The command palette (Ctrl+K): whether it is open, the query typed, the selected row and the
// scores kept while it is open.
#pragma once

#include <cstddef>
#include <string>

#include "app/palette/palette_results.hpp"

namespace calv {

struct PaletteState {
  bool palette_open = false;
  std::string palette_query;
  std::size_t palette_selection = 0;
  PaletteSearch search;  // the entries' scores, kept while the query and the data stay
};

}  // namespace calv
