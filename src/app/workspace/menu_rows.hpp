// The rows the session, tab and mosaic menus are made of: a plain menu button whose text is
// an icon glyph, two spaces and the label, and a separator with 6 points around it.
#pragma once

#include <optional>
#include <string_view>

#include <imgui.h>

#include "shell/frame_input.hpp"
#include "theme/color.hpp"

namespace calv {

// Whether it was clicked; its rectangle when asked for.
bool menu_item(char32_t glyph, std::string_view label, std::optional<Rgba> colour = std::nullopt,
               Rect* rect = nullptr);
void menu_separator();

// Opens or closes the popup `id` (of the current ID scope) on a click of its button, placing
// it at `pos`. ImGui closes an open popup at the press of any click outside it; the release
// that clicks the button must then not open it again, so a click on the button of a popup
// that was open in the frame before only closes it.
// Call it every frame, before BeginPopup, in the scope of the button.
void toggle_popup_on_click(const char* id, bool clicked, ImVec2 pos);

}  // namespace calv
