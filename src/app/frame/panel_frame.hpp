// Panel containers: the window is cut into a top ribbon, a separator, a bottom status bar,
// left panels and the central area, each an ImGui window with its own fill, outline and
// inner margins. Sizes are in points before zoom; the caller multiplies by the zoom. Also the
// two small drawing helpers the panel bodies share.
#pragma once

#include <optional>
#include <string_view>

#include "shell/frame_input.hpp"
#include "theme/color.hpp"

namespace calv {

struct PanelStyle {
  Rgba fill;
  std::optional<Rgba> stroke;  // 1-point outline
  float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
};

// Cuts panels off a rectangle, as a panel layout does: each side panel takes its strip from
// what is left, the central area is the rest.
struct PanelCutter {
  Rect free;
  Rect top(float height);
  Rect bottom(float height);
  Rect left(float width);
  Rect central() const { return free; }
};

// Opens the panel's window at `r` with its fill and outline and a body region inside the
// margins; the body is drawn between begin and end.
void begin_panel(std::string_view id, Rect r, const PanelStyle& style, float zoom);
void end_panel();

// One line of text in a palette colour.
void text_colored(Rgba colour, std::string_view text);
// The rectangle of the last item drawn, in points.
Rect last_item_rect();

}  // namespace calv
