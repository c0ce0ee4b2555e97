/*
 * Draws the value controls of a settings row and hands each result back to the caller in the same
 * frame. The fields, sliders, list and icon ask place_item for their spot before they draw. The
 * number field and both sliders work on a local copy and write the setting through a reference,
 * while the list and the menu only return the picked index. Between frames the number field keeps
 * one flag in ImGui's storage, which turns a click into typing on the next draw.
 */
#include "app/settings/settings_controls.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/ui_elements.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

constexpr long long kTypeFlag = 1;

float field_height() { return ImGui::GetFrameHeight(); }

}  // namespace

bool number_setting(std::uint64_t& value, std::uint64_t lo, std::uint64_t hi, const char* format, bool enabled,
                    float width_points) {
  const std::uint64_t found = value;
  // Value and bounds are capped at the largest signed 64-bit number before the casts, since a
  // larger unsigned one would turn negative. The clamps below need `lo` <= `hi`.
  const auto smax = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
  long long v = static_cast<long long>(std::min(value, smax));
  const long long l = static_cast<long long>(std::min(lo, smax)), h = static_cast<long long>(std::min(hi, smax));
  v = std::clamp(v, l, h);
  const ImVec2 size(pt(width_points), field_height());
  place_item(size);
  ImGui::SetNextItemWidth(size.x);
  ImGui::PushID(format);
  // Taken inside the PushID scope so that it equals the ID DragScalar derives from the same label;
  // the typing flag and the request to type are both keyed by it.
  const ImGuiID id = ImGui::GetID("##nombre");
  ImGuiStorage* st = ImGui::GetStateStorage();
  // A click that did not drag, in an earlier frame: the field opens for typing now.
  if (enabled && st->GetInt(id, 0) == kTypeFlag) {
    // This has to be set before DragScalar runs, which reads it to replace the drag box with a
    // text box. Clearing the flag limits the request to one frame.
    ImGui::GetCurrentContext()->NavActivateInputId = id;
    st->SetInt(id, 0);
  }
  ImGui::BeginDisabled(!enabled);
  const long long before = v;
  // Read before the widget runs, because the end of typing deactivates the item too: without this,
  // confirming an unchanged number would open the field again.
  const bool was_typing = ImGui::TempInputIsActive(id);
  ImGui::DragScalar("##nombre", ImGuiDataType_S64, &v, 0.25f, &l, &h, format, ImGuiSliderFlags_AlwaysClamp);
  // A plain click is a release with the number unchanged and the mouse never past the drag
  // threshold; the threshold rules out a drag that came back to its starting number.
  if (enabled && !was_typing && ImGui::IsItemDeactivated() && v == before && !ImGui::IsMouseDragPastThreshold(0))
    st->SetInt(id, kTypeFlag);
  ImGui::EndDisabled();
  ImGui::PopID();
  v = std::clamp(v, l, h);
  value = static_cast<std::uint64_t>(std::max(v, 0LL));
  // Clamping alone can make this true: a stored 90 in a range of 1 to 60 becomes 60 and counts as
  // a change, even when the field is disabled.
  return value != found;
}

bool number_setting(std::uint32_t& value, std::uint32_t lo, std::uint32_t hi, const char* format, bool enabled,
                    float width_points) {
  std::uint64_t wide = value;
  number_setting(wide, lo, hi, format, enabled, width_points);
  // Both bounds fit in 32 bits and the wide value was clamped between them, so narrowing loses
  // nothing.
  const bool changed = static_cast<std::uint32_t>(wide) != value;
  value = static_cast<std::uint32_t>(wide);
  return changed;
}

int scale_percent(float ui_scale) {
  const double v = std::round(static_cast<double>(ui_scale) * 100.0);
  // NaN would pass through the clamp and has no defined conversion to int. Infinities need no such
  // case: they saturate at the limits.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

int snap_to_step(int value, int lo, int hi, int step) {
  const int v = std::clamp(value, lo, hi);
  // Adding half a step before the integer division rounds to the nearest step, halves upward: from
  // 80 by 10, 84 gives (4 + 5) / 10 = 0 and stays at 80, while 85 gives 1 and becomes 90. `step`
  // must be above 0.
  const int k = (v - lo + step / 2) / step;
  return std::min(lo + k * step, hi);
}

float snap_to_half(float value, float lo, float hi) {
  // Doubling makes each half a whole number to round to: 13.3 becomes 26.6, then 27, then 13.5.
  // The outer clamp matters when a bound is not itself a multiple of one half.
  return std::clamp(std::round(std::clamp(value, lo, hi) * 2.0f) / 2.0f, lo, hi);
}

namespace {

template <typename Draw>
bool slider_item(float width_points, Draw draw) {
  const ImVec2 size(pt(width_points), field_height());
  place_item(size);
  ImGui::SetNextItemWidth(size.x);
  return draw();
}

}  // namespace

bool scale_slider(float& ui_scale) {
  int v = std::clamp(scale_percent(ui_scale), 80, 160);
  const bool moved = slider_item(200, [&] {
    return ImGui::SliderInt("##taille_interface", &v, 80, 160, "%d %%", ImGuiSliderFlags_AlwaysClamp);
  });
  if (!moved) return false;
  const int snapped = snap_to_step(v, 80, 160, 10);
  const float next = static_cast<float>(snapped) / 100.0f;
  // A small move can snap back to the stored step, as 104 does to 100; that is not reported as a
  // change.
  if (next == ui_scale) return false;
  ui_scale = next;
  return true;
}

bool font_size_slider(float& size) {
  // Clamping cannot repair NaN, so a size that is not finite is shown as 14. The stored one stays
  // until the slider moves.
  float v = std::isfinite(size) ? std::clamp(size, 8.0f, 28.0f) : 14.0f;
  const bool moved = slider_item(200, [&] {
    return ImGui::SliderFloat("##police_terminal", &v, 8.0f, 28.0f, "%.1f pt", ImGuiSliderFlags_AlwaysClamp);
  });
  if (!moved) return false;
  const float next = snap_to_half(v, 8.0f, 28.0f);
  if (next == size) return false;
  size = next;
  return true;
}

std::optional<std::size_t> choice_list(std::string_view id, std::optional<std::size_t> current,
                                       std::span<const std::string> labels, float width_points) {
  const ImVec2 size(pt(width_points), field_height());
  place_item(size);
  ImGui::SetNextItemWidth(size.x);
  // A missing or out-of-range `current` shows an empty box. In both cases no label equals it, so
  // whichever label is clicked is reported.
  const std::string shown = current && *current < labels.size() ? labels[*current] : std::string();
  const std::string name = "##" + std::string(id);
  std::optional<std::size_t> picked;
  if (ImGui::BeginCombo(name.c_str(), shown.c_str())) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // The index in the ID keeps two entries with the same label apart.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(labels[i].c_str(), current == i) && current != i) picked = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return picked;
}

std::optional<std::size_t> menu_button(std::string_view caption, std::string_view id,
                                       std::span<const std::string_view> items) {
  const Response b = secondary_button(caption);
  const std::string popup = "##" + std::string(id);
  if (b.clicked) ImGui::OpenPopup(popup.c_str());
  std::optional<std::size_t> picked;
  if (ImGui::BeginPopup(popup.c_str())) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The item may be a view without a terminating zero, which Selectable needs, hence the copy.
      const std::string text(items[i]);
      const bool chosen = ImGui::Selectable(text.c_str());
      // The rectangle is that of the last item drawn, so this must directly follow the Selectable.
      record_ui_element(text, UiKind::Button, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      if (chosen) {
        picked = i;
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }
  return picked;
}

void row_icon(char32_t glyph, Rgba colour, float size_points) {
  const SizedFont f = sized_font(FontFamily::Icons, size_points);
  const std::string text = glyph_text(glyph);
  const ImVec2 size = measure_text(text, f);
  const ImVec2 at = place_item(size);
  paint_text(ImGui::GetWindowDrawList(), at, text, f, col(colour));
  // Painting to the draw list does not move the layout; the Dummy of the same size makes the icon
  // count as an item.
  ImGui::Dummy(size);
}

}  // namespace calv
