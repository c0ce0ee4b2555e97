#include "ui/popup_tooltip.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "ui/input_queries.hpp"
#include "ui/widget_context.hpp"

namespace calv {

namespace {

using ContextState = WidgetContextState;
using TooltipRecord = WidgetContextState::Tooltip;

// The popup and tooltip part of the context's record, moved on to this frame.
ContextState& state() {
  ContextState& s = widget_context();
  int now = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : 0;
  if (s.popup_state_frame != now) {
    s.popups_before = s.popup_state_frame + 1 == now ? std::move(s.popups_now) : std::vector<LayerId>{};
    s.popups_now.clear();
    s.popup_state_frame = now;
    // Tooltips of frames before the previous one are forgotten.
    std::erase_if(s.tooltips, [now](const auto& kv) { return kv.second.frame < now - 1; });
  }
  return s;
}

bool contains(const std::vector<LayerId>& v, LayerId id) {
  return std::find(v.begin(), v.end(), id) != v.end();
}

}  // namespace

LayerId ctx_current_layer() {
  if (!ImGui::GetCurrentContext()) return 0;
  ImGuiWindow* w = ImGui::GetCurrentWindowRead();
  // Popups and tooltips are root windows of their own in ImGui; they belong to the
  // window they were opened from.
  while (w && (w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) && w->ParentWindow) {
    w = w->ParentWindow;
  }
  if (w) w = w->RootWindow;
  return w ? w->ID : 0;
}

void ctx_popup_state(ImGuiID) {
  ContextState& s = state();
  LayerId layer = ctx_current_layer();
  if (!contains(s.popups_now, layer)) s.popups_now.push_back(layer);
}

bool ctx_layer_has_popup(LayerId layer) {
  ContextState& s = state();
  return contains(s.popups_now, layer) || contains(s.popups_before, layer);
}

void ctx_tooltip_mark(LayerId layer, ImGuiID widget, Rect widget_rect) {
  ContextState& s = state();
  TooltipRecord& r = s.tooltips[layer];
  if (r.widget != widget || r.frame != s.popup_state_frame) r = {widget, {widget_rect, 0}, s.popup_state_frame};
}

TooltipState ctx_tooltip_state(LayerId layer, ImGuiID widget, Rect widget_rect) {
  ContextState& s = state();
  auto it = s.tooltips.find(layer);
  if (it == s.tooltips.end() || it->second.widget != widget || it->second.frame != s.popup_state_frame) {
    return {widget_rect, 0};
  }
  return it->second.state;
}

void ctx_tooltip_remember(LayerId layer, ImGuiID widget, TooltipState st) {
  ContextState& s = state();
  TooltipRecord& r = s.tooltips[layer];
  r = {widget, st, s.popup_state_frame};
}

bool ctx_item_tooltip(std::string_view text) {
  if (!ImGui::GetCurrentContext() || !ImGui::IsItemHovered()) return false;
  LayerId layer = ctx_current_layer();
  if (ctx_layer_has_popup(layer)) return false;
  ImGuiID widget = ImGui::GetItemID();
  ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
  Rect item{mn.x, mn.y, mx.x, mx.y};
  ctx_tooltip_mark(layer, widget, item);
  TooltipState st = ctx_tooltip_state(layer, widget, item);

  constexpr float kGap = 4.0f;
  const bool touching = ctx_input_query();
  // The tooltip stays inside the display: a long text wraps at the display's width, one near
  // the right edge moves left, and one that has no room below (above, under a finger) goes
  // to the other side of the widget.
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImVec2 pad = ImGui::GetStyle().WindowPadding;
  const float wrap = std::max(1.0f, display.x - 2 * (kGap + pad.x));
  const ImVec2 t = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap);
  const ImVec2 size(t.x + 2 * pad.x, t.y + 2 * pad.y);
  const bool fits_below = st.rect.bottom + kGap + size.y <= display.y;
  const bool fits_above = st.rect.top - kGap - size.y >= 0;
  const bool above = touching ? fits_above || !fits_below : !fits_below && fits_above;
  ImVec2 wp(std::max(0.0f, std::min(st.rect.left, display.x - size.x)),
            above ? st.rect.top - kGap - size.y : st.rect.bottom + kGap);
  wp.y = std::max(0.0f, std::min(wp.y, display.y - size.y));
  ImGui::SetNextWindowPos(wp, ImGuiCond_Always);
  std::string name = fmt::format("##tip_{:08x}_{:08x}_{}", layer, widget, st.count);
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoTitleBar |
      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  ImGui::Begin(name.c_str(), nullptr, kFlags);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::End();
  // The size ImGui will give the window, known before its first layout, so the next tooltip
  // already goes beyond this one.
  Rect tip{wp.x, wp.y, wp.x + size.x, wp.y + size.y};
  st.rect = {std::min(st.rect.left, tip.left), std::min(st.rect.top, tip.top),
             std::max(st.rect.right, tip.right), std::max(st.rect.bottom, tip.bottom)};
  st.count += 1;
  ctx_tooltip_remember(layer, widget, st);
  return true;
}

}  // namespace calv
