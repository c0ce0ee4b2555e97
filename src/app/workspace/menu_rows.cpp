#include "app/workspace/menu_rows.hpp"

#include <imgui.h>

#include <string>

#include "theme/icon_font.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_paint.hpp"

namespace calv {

bool menu_item(char32_t glyph, std::string_view label, std::optional<Rgba> colour, Rect* rect) {
  std::string text = glyph_text(glyph) + "  " + std::string(label);
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(*colour));
  bool clicked = ImGui::Selectable(text.c_str(), false);
  if (colour) ImGui::PopStyleColor();
  if (rect) *rect = to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return ctx_clicked(clicked);
}

void menu_separator() {
  ImGui::Dummy(ImVec2(0, pt(3)));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, pt(3)));
}

}  // namespace calv
