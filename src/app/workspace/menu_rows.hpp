// The rows the session, tab and mosaic menus are made of: a plain menu button whose text is
// an icon glyph, two spaces and the label, and a separator with 6 points around it.
#pragma once

#include <optional>
#include <string_view>

#include "shell/frame_input.hpp"
#include "theme/color.hpp"

namespace calv {

// Whether it was clicked; its rectangle when asked for.
bool menu_item(char32_t glyph, std::string_view label, std::optional<Rgba> colour = std::nullopt,
               Rect* rect = nullptr);
void menu_separator();

}  // namespace calv
