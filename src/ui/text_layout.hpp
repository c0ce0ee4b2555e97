// One-line text laid out in a given font, size and colour, without wrapping: the painter's
// text functions, the widgets measuring their labels, the tree and the terminal all lay
// their text out here, so a measured width is exactly the width later drawn.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

#include "shell/frame_input.hpp"

namespace calv {

struct LayoutStyle {
  ImFont* font = nullptr;  // null: the current font
  float size = 0;          // points; 0: the font's own size
  ImU32 color = IM_COL32_WHITE;
};

struct LaidOutText {
  std::string text;
  LayoutStyle style;  // font and size resolved
  Vec2 size;        // width and height in points
};

// Lays `text` out on one line: line breaks are not followed and nothing wraps, so the
// height is one line's whatever the text holds. Needs a GUI context with built fonts.
LaidOutText ctx_layout_text(std::string_view text, LayoutStyle style);
// The measuring form: only the size.
Vec2 ctx_text_size(std::string_view text, LayoutStyle style);

// Draws a laid-out text with its top-left corner at `pos` (window coordinates, points).
void draw_text(ImDrawList& list, Vec2 pos, const LaidOutText& text);

}  // namespace calv
