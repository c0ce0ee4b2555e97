/*
 * Shows the latest status message in a small floating window and tells the caller when it will
 * expire. toast_duration decides whether there is a toast at all and for how long;
 * show_status_toast checks the age against it, then measures, reserves and paints the content.
 */
#include "app/window/status_toast.hpp"

#include <imgui.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/ui_paint.hpp"

namespace calv {

namespace {

// Counts code points, not bytes, so an accented letter stored in two bytes counts once.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0, pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    // A byte that does not decode is stepped over and counted as one character; without this step
    // the loop would not end.
    if (!decode_utf8(text, pos, cp)) ++pos;
    ++n;
  }
  return n;
}

}  // namespace

std::optional<std::chrono::seconds> toast_duration(const Status& status, bool status_bar_drawn) {
  const bool long_text = char_count(status.text) > 90;
  // A text of exactly 90 characters is not long. A longer one gets its toast even when the bar is
  // drawn.
  if (status_bar_drawn && !long_text) return std::nullopt;
  return long_text ? std::chrono::seconds(15) : std::chrono::seconds(6);
}

std::optional<Clock::Mono> show_status_toast(const Status& status, Clock::Mono now, bool status_bar_drawn) {
  const std::optional<std::chrono::seconds> shown = toast_duration(status, status_bar_drawn);
  // The age is compared without rounding, so a 6-second toast is still drawn at exactly 6 seconds.
  if (!shown || now - status.set_at > *shown) return std::nullopt;
  const Palette p = palette();
  const bool error = status.kind == StatusKind::Error;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // The pivot (0.5, 1) anchors the middle of the bottom edge, so the toast grows upwards and
  // evenly to both sides.
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2, screen.y - pt(18)), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(14), pt(8)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, pt(10));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, pt(1));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(error ? p.danger : p.bg));
  ImGui::PushStyleColor(ImGuiCol_Border, to_imvec4(error ? p.danger : p.border));
  ImGui::Begin("##toast", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs);
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  paint_shadow(ImGui::GetBackgroundDrawList(), pos, ImVec2(pos.x + size.x, pos.y + size.y), 10,
               Shadow{0, 6, 18, 0, Rgba{0, 0, 0, 90}});
  const Rgba white{255, 255, 255, 255};
  const SizedFont icon = sized_font(FontFamily::Icons, 14);
  const SizedFont tf = sized_font(FontFamily::Proportional, 13.5f);
  const std::string g = glyph_text(error ? glyph::warning : glyph::info);
  const ImVec2 is = measure_text(g, icon);
  // The limit of 620 points covers the icon and the 8-point gap too, so the text wraps in what
  // they leave.
  const float wrap = pt(620) - is.x - pt(8);
  const ImVec2 ts = measure_text(status.text, tf, wrap);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Text painted through the draw list takes no space in ImGui's layout; this reservation is what
  // gives the auto-sized window its size.
  ImGui::Dummy(ImVec2(is.x + pt(8) + ts.x, std::max(is.y, ts.y)));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  paint_text(dl, at, g, icon, col(error ? white : p.accent));
  paint_text(dl, ImVec2(at.x + is.x + pt(8), at.y), status.text, tf, col(error ? white : p.text), wrap);
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  return status.set_at + *shown;
}

}  // namespace calv
