// The area where sessions are shown: the single shown session with its drop zones, or the
// mosaic of panes with empty-pane pickers, pane drop zones and draggable dividers; and the
// session full-screen panel with its control bar revealed at the top edge.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/action.hpp"
#include "app/workspace/session_pane.hpp"

namespace calv {

// The side of a rectangle nearest to a point given as fractions of its width and height
// (0 left, 1 right, 2 above, 3 below; ties keep the earlier side).
std::uint8_t drop_side(float fx, float fy);
// The height of an empty pane's box with n candidate sessions, in a pane `pane_h` high.
float empty_pane_box_height(float pane_h, std::size_t n);

void show_pane_area(PaneView& v, Rect rect, std::uint64_t shown, std::vector<Action>& actions);

// Session full screen: the pointer's height from the top (points), when known.
struct FullscreenPointer {
  std::optional<float> y;
};
// Reveals, keeps or hides the full-screen bar after the pointer's height.
void update_fullscreen_bar(MosaicState& m, bool& bar_shown, bool bar_setting, std::optional<float> y,
                           Clock::Mono now);
void show_mosaic(PaneView& v, Rect rect, std::uint64_t shown, bool bar_setting, std::optional<float> pointer_y,
                 std::vector<Action>& actions);

}  // namespace calv
