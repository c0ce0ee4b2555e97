/*
 * Cuts the window into panel rectangles and opens each as a bare ImGui window with one child
 * region for the body. PanelCutter takes its strips from `free` in call order, so an early strip
 * spans the whole side and a later one gets what remains. Each begin_panel needs its end_panel,
 * which closes the child, then the window.
 */
#include "app/frame/panel_frame.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace calv {

Rect PanelCutter::top(float height) {
  // Held to the space left, so strips never overlap: asking for 50 with 30 left gives 30 and
  // leaves nothing free. The clamp needs a `free` whose bottom is not above its top.
  height = std::clamp(height, 0.0f, free.bottom - free.top);
  Rect r{free.left, free.top, free.right, free.top + height};
  free.top += height;
  return r;
}

Rect PanelCutter::bottom(float height) {
  height = std::clamp(height, 0.0f, free.bottom - free.top);
  Rect r{free.left, free.bottom - height, free.right, free.bottom};
  free.bottom -= height;
  return r;
}

Rect PanelCutter::left(float width) {
  width = std::clamp(width, 0.0f, free.right - free.left);
  Rect r{free.left, free.top, free.left + width, free.bottom};
  free.left += width;
  return r;
}

void begin_panel(std::string_view id, Rect r, const PanelStyle& style, float zoom) {
  // ImGui wants a zero-terminated name, which a string_view does not promise.
  std::string name(id);
  ImGui::SetNextWindowPos(ImVec2(r.left, r.top));
  ImGui::SetNextWindowSize(ImVec2(std::max(r.right - r.left, 0.0f), std::max(r.bottom - r.top, 0.0f)));
  // A separator is one point high: below ImGui's usual minimum window size.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(style.fill));
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  // The count must match the four pushes above. Begin has already used the values, and popping
  // them here keeps them from the body's own windows.
  ImGui::PopStyleVar(4);
  if (style.stroke) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), to_imu32(*style.stroke), 0.0f, 0,
                std::max(1.0f, zoom));
  }
  // Margins grow with the zoom while `r` is taken as it is: a width of 200 with side margins of 10
  // at zoom 1.5 leaves 170 for the body.
  float l = style.margin_left * zoom, t = style.margin_top * zoom;
  float w = (r.right - r.left) - l - style.margin_right * zoom;
  float h = (r.bottom - r.top) - t - style.margin_bottom * zoom;
  ImGui::SetCursorPos(ImVec2(l, t));
  // Never below 1, because ImGui reads a child size of 0 as all the space left and a negative one
  // as a distance from the far edge.
  ImGui::BeginChild("body", ImVec2(std::max(w, 1.0f), std::max(h, 1.0f)), false,
                    ImGuiWindowFlags_NoBackground);
}

void end_panel() {
  ImGui::EndChild();
  ImGui::End();
}

void text_colored(Rgba colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

Rect last_item_rect() {
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return Rect{a.x, a.y, b.x, b.y};
}

}  // namespace calv
