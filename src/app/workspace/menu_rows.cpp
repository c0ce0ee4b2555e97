/*
 * Builds menu rows straight on ImGui: a Selectable drawn from one string, a spaced separator, and
 * a popup toggle that keeps the last frame the popup was open in the window's state storage.
 */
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

void toggle_popup_on_click(const char* id, bool clicked, ImVec2 pos) {
  ImGuiStorage* st = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(id) ^ 0x9e3779b9u;
  const int frame = ImGui::GetFrameCount();
  const bool open = ImGui::IsPopupOpen(id);
  // The default -10 reads as long closed, even at frame 0. With a popup last open at frame 99, a
  // click at frame 100 opens nothing and one at 101 opens it.
  const bool was_open = open || st->GetInt(key, -10) >= frame - 1;
  if (open) st->SetInt(key, frame);
  if (!clicked || was_open) return;
  ImGui::OpenPopup(id);
  ImGui::SetNextWindowPos(pos);
}

}  // namespace calv
