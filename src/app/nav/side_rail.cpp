/*
 * Draws the rail from the navigation state and turns clicks into appended actions, changing no
 * state itself. The four section cells are laid out downward from the top by the layout cursor,
 * while the theme and settings buttons are placed by measuring up from the window's bottom edge.
 * Both parts rely on the zero item spacing that is pushed around them.
 */
#include "app/nav/side_rail.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/commands.hpp"
#include "app/nav/entry_lists.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_elements.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"
#include "ui/input_queries.hpp"

namespace calv {

Action side_section_action(const NavState& nav, std::uint8_t section) {
  // The dereference requires command_action to yield an action for this command.
  if (nav.nav_section == section) return *command_action(Command::ToggleNavigation);
  return act::ShowNavSection{section};
}

namespace {

void show_side_sections(const NavState& nav, const std::vector<std::unique_ptr<Session>>& sessions,
                        std::vector<Action>& actions) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::size_t live = live_session_count(sessions);
  const float left = ImGui::GetWindowPos().x;
  for (std::uint8_t i = 0; i < 4; ++i) {
    const SideSection& s = kSideSections[i];
    ImGui::PushID(i);
    // The cursor returns to the window's own left edge, past any padding, so that the accent bar
    // touches the rail's edge. The height stays where the previous cell's ItemSize left it.
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect bb(pos, ImVec2(pos.x + pt(50), pos.y + pt(44)));
    ImGui::ItemSize(bb.GetSize(), 0);
    const ImGuiID id = ImGui::GetID("cell");
    ImGui::ItemAdd(bb, id);
    bool hovered = false, held = false;
    const bool clicked = ctx_clicked(ImGui::ButtonBehavior(bb, id, &hovered, &held));
    // While the panel is hidden no cell is marked, although the section is still remembered.
    const bool active = nav.nav_section == i && nav.nav_shown;
    if (hovered) {
      dl->AddRectFilled(ImVec2(bb.Min.x + pt(5), bb.Min.y + pt(2)), ImVec2(bb.Max.x - pt(5), bb.Max.y - pt(2)),
                        col(p.hover), pt(6));
    }
    if (active) {
      dl->AddRectFilled(ImVec2(bb.Min.x, bb.Min.y + pt(10)), ImVec2(bb.Min.x + pt(3), bb.Min.y + pt(34)), col(p.accent), pt(2));
    }
    const ImVec2 c = bb.GetCenter();
    paint_text_centred(dl, c, glyph_text(s.glyph), sized_font(FontFamily::Icons, 18), col(active ? p.accent : p.text_weak));
    // Index 3 is the open sessions cell. Its badge has room for two digits, so 120 live sessions
    // show as 99, and with none there is no badge.
    if (i == 3 && live > 0) {
      const ImVec2 bc(c.x + pt(10), c.y - pt(10));
      dl->AddCircleFilled(bc, pt(7.5f), col(p.accent), 20);
      paint_text_centred(dl, bc, std::to_string(std::min<std::size_t>(live, 99)), sized_font(FontFamily::Proportional, 10),
                         IM_COL32_WHITE);
    }
    record_ui_element(s.label, UiKind::Button, to_rect(bb.Min, bb.Max));
    if (hovered) ctx_item_tooltip(s.label);
    if (clicked) actions.push_back(side_section_action(nav, i));
    ImGui::PopID();
  }
}

void show_side_settings(std::vector<Action>& actions) {
  const Palette p = palette();
  const ImVec2 wpos = ImGui::GetWindowPos();
  const ImVec2 wsize = ImGui::GetWindowSize();
  const float x = wpos.x + (wsize.x - pt(38)) / 2;
  // From the bottom: 8 points, the settings button, the theme button above it.
  ImGui::SetCursorScreenPos(ImVec2(x, wpos.y + wsize.y - pt(8) - pt(38) - pt(38) - ImGui::GetStyle().ItemSpacing.y));
  const bool dark = theme_is_dark();
  const char* theme_tip = dark ? "Thème clair" : "Thème sombre";
  Response theme = icon_button(glyph_text(dark ? glyph::sun : glyph::moon), p.text_weak, 38);
  record_ui_element("Changer de thème", UiKind::Button, theme.rect());
  if (theme.hovered) ctx_item_tooltip(theme_tip);
  if (theme.clicked) actions.push_back(*command_action(Command::ToggleTheme));
  // The theme button's layout moved the cursor down but also back to the line start, so only x is
  // set again.
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
  const CommandInfo& settings = command_info(Command::OpenSettings);
  Response gear = icon_button(std::string(command_glyph_text(Command::OpenSettings)), p.text_weak, 38);
  record_ui_element(settings.label, UiKind::Button, gear.rect());
  if (gear.hovered) ctx_item_tooltip(settings.label);
  // Unlike the theme command, this one may yield no action, and the click then does nothing.
  if (gear.clicked)
    if (std::optional<Action> a = command_action(Command::OpenSettings)) actions.push_back(std::move(*a));
}

}  // namespace

void show_side_rail(const NavState& nav, const std::vector<std::unique_ptr<Session>>& sessions,
                    std::vector<Action>& actions) {
  // Makes the cells touch, and makes the spacing term in the bottom buttons' position zero. In a
  // rail 600 points high the theme button starts at 600 - 8 - 38 - 38 = 516 and the settings
  // button at 554, ending 8 points above the edge.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x, ImGui::GetWindowPos().y + pt(8)));
  show_side_sections(nav, sessions, actions);
  show_side_settings(actions);
  ImGui::PopStyleVar();
}

}  // namespace calv
