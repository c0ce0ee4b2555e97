// The side rail: the narrow strip at the window's left edge. Four section cells choose what
// the navigation panel shows and hide or show it; at the bottom the theme switch and the
// settings button.
#pragma once

#include <memory>
#include <vector>

#include "app/nav/nav_state.hpp"
#include "launch/session.hpp"

namespace calv {

// The section cells: glyph and label (tooltip and name for the AI), in NavSection order.
struct SideSection {
  char32_t glyph;
  const char* label;
};
inline constexpr SideSection kSideSections[4] = {
    {0xE67C, "Navigation"}, {0xE46A, "Favoris"}, {0xE1A0, "Récents"}, {0xE466, "Sessions ouvertes"}};

// What the rail asks of the App this frame.
struct SideRailReport {
  bool open_settings = false;
  bool toggle_theme = false;  // only asked while data is loaded
};

// Changes `nav_section` and `nav_shown` itself.
SideRailReport show_side_rail(NavState& nav, const std::vector<std::unique_ptr<Session>>& sessions,
                              bool data_loaded);

// A click on a cell: the current section's cell hides or shows the panel, another cell shows
// the panel on its section.
void side_section_clicked(NavState& nav, std::uint8_t section);

}  // namespace calv
