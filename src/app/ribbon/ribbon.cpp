#include "app/ribbon/ribbon.hpp"

#include <imgui.h>

#include "app/frame/panel_frame.hpp"
#include "theme/fonts.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/input_queries.hpp"

namespace calv {

namespace {

constexpr const char* kRibbonTabs[4] = {"Accueil", "Affichage", "Outils", "Aide"};

}  // namespace

RibbonReport show_ribbon(std::uint8_t ribbon_tab, bool /*collapsed*/, bool /*expanded*/,
                         std::vector<Action>& /*actions*/) {
  RibbonReport report;
  const Palette p = palette();
  ImGui::PushFont(semibold_font(15).font);
  text_colored(p.text, "Calvanesse");
  ImGui::PopFont();
  for (int i = 0; i < 4; ++i) {
    ImGui::SameLine(0, 18 * zoom_factor());
    text_colored(i == ribbon_tab ? p.accent : p.text_weak, kRibbonTabs[i]);
  }
  // The groups of the expanded ribbon join here with the ribbon work; the tab row is its
  // whole body until then.
  return report;
}

bool pointer_released_outside(const FrameInput& in, const Rect& rect) {
  std::optional<Vec2> at = ctx_pressed_inside(in);
  return at && !rect.contains(*at);
}

}  // namespace calv
