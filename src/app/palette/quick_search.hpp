// The command palette's window: a modal box near the top of the window over a dimmed
// backdrop, with the search field, the result rows and the footer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/palette/palette_results.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct QuickSearchInput {
  std::string& query;
  std::size_t& selection;
  const std::vector<PaletteItem>& results;
  bool up = false, down = false;  // this frame's arrow keys
  std::vector<UiElement>& registry;
};

struct QuickSearchOutcome {
  std::optional<std::size_t> clicked;  // the row clicked
  bool backdrop_clicked = false;
  bool topmost = false;  // the palette was the topmost modal layer
};

QuickSearchOutcome show_quick_search(const QuickSearchInput& in);

}  // namespace calv
