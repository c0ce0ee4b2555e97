// The ribbon at the top of the window: the program's name and the four tabs, the current one
// in the accent colour. Its groups of commands come with the ribbon work. While the ribbon is
// collapsed, a peek shows it expanded until an action or a click outside it.
#pragma once

#include <cstdint>
#include <vector>

#include "app/action.hpp"
#include "shell/frame_input.hpp"

namespace calv {

struct RibbonState {
  bool ribbon_peek = false;  // a collapsed ribbon shown expanded for a moment
  Rect ribbon_rect;          // where the ribbon was drawn last, in points
};

// What the ribbon asks the frame for, besides its actions.
struct RibbonReport {
  bool collapse_clicked = false;
  bool ai_off = false;
};

RibbonReport show_ribbon(std::uint8_t ribbon_tab, bool collapsed, bool expanded, std::vector<Action>& actions);

// This frame's input holds the release of a pointer button, and the pointer is outside
// `rect` (a click outside a peeking ribbon closes it).
bool pointer_released_outside(const FrameInput& in, const Rect& rect);

}  // namespace calv
