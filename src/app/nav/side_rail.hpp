// The side rail: the narrow strip at the window's left edge. Four section cells choose what
// the navigation panel shows and hide or show it; at the bottom the theme switch and the
// settings button.
#pragma once

#include <memory>
#include <vector>

#include "app/action.hpp"
#include "app/nav/nav_state.hpp"
#include "launch/session.hpp"
#include "theme/icon_font.hpp"

namespace calv {

// The section cells: glyph and label (tooltip and name for the AI), in NavSection order.
struct SideSection {
  char32_t glyph;
  const char* label;
};
inline constexpr SideSection kSideSections[4] = {{glyph::tree_structure, "Navigation"},
                                                 {glyph::star, "Favoris"},
                                                 {glyph::clock_counter_clockwise, "Récents"},
                                                 {glyph::stack, "Sessions ouvertes"}};

// Draws the rail; its clicks are appended to `actions`.
void show_side_rail(const NavState& nav, const std::vector<std::unique_ptr<Session>>& sessions,
                    std::vector<Action>& actions);

// A click on a cell: the current section's cell hides or shows the panel, another cell shows
// the panel on its section.
Action side_section_action(const NavState& nav, std::uint8_t section);

}  // namespace calv
