/*
 * Draws one frame of the settings window inside dialog_frame: the category list, a thin rule, then
 * the scrolling page of the current category. The cards write into the settings and requests
 * passed in, while the close, category and monitoring results travel back in the answer. A click
 * in the list only changes the answer, so the new page appears once the caller passes that
 * category in. After the page is drawn, the controls it added to the two element lists are
 * filtered against the visible area, which is why both list sizes are noted beforehand.
 */
#include "app/settings/settings_dialog.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widget_context.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// Indexed by the numeric value of SettingsCategory, so the rows must keep the order of that enum.
constexpr CategoryInfo kCategories[kSettingsCategoryCount] = {
    {glyph::palette, "Apparence", "Thème, taille de l'interface et du terminal"},
    {glyph::layout, "Interface", "Barres, ruban, mosaïque et plein écran"},
    {glyph::monitor, "Bureau à distance", "Presse-papiers, lecteurs, sécurité du serveur"},
    {glyph::terminal, "Terminal, VNC et Web", "Client SSH, visionneuse VNC, pages web"},
    {glyph::key, "Identifiants", "Identifiants par défaut et demande à la connexion"},
    {glyph::shield_check, "Sécurité", "Verrouillage, presse-papiers, mot de passe maître"},
    {glyph::database, "Données et réseau", "Fichier de données, import / export, tests"},
};

// Whether a click at the control's centre would reach it.
bool overlaps(const Rect& a, const ImRect& clip) {
  // The centre alone decides: a control that is half hidden still counts when its centre is
  // inside. The right and bottom edges are outside, so a centre exactly on them does not count.
  const Vec2 c = a.center();
  return c.x >= clip.Min.x && c.x < clip.Max.x && c.y >= clip.Min.y && c.y < clip.Max.y;
}

// One row of the category list; true when clicked.
bool category_row(const CategoryInfo& c, bool selected, std::vector<UiElement>* ui) {
  const Palette p = palette();
  // Every row uses the same item name, so the title in the ID scope is what tells their clicks
  // apart.
  ImGui::PushID(c.title.data(), c.title.data() + c.title.size());
  const Response r = clickable_item("##categorie", pt(212, 36));
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Backgrounds go to the draw list before the icon and title, which would otherwise be covered.
  // Selection wins over hover, so the current row looks the same under the mouse.
  if (selected) {
    dl->AddRectFilled(r.min, r.max, col(p.accent_soft), pt(8));
    dl->AddRectFilled(ImVec2(r.min.x, r.min.y + pt(9)), ImVec2(r.min.x + pt(3), r.min.y + pt(27)), col(p.accent),
                      pt(2));
  } else if (r.hovered) {
    dl->AddRectFilled(r.min, r.max, col(p.hover), pt(8));
  }
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const float cy = (r.min.y + r.max.y) / 2;
  paint_text_left_centred(dl, ImVec2(r.min.x + pt(20), cy), glyph_text(c.glyph), sized_font(FontFamily::Icons, 16),
                          col(selected ? p.accent : p.text_weak));
  paint_text_left_centred(dl, ImVec2(r.min.x + pt(38), cy), c.title,
                          sized_font(selected ? FontFamily::Semibold : FontFamily::Proportional, 14),
                          col(selected ? p.text : p.text_weak));
  if (ui) register_ui_element(*ui, c.title, r.rect());
  return r.clicked;
}

void show_page(SettingsFrame& f, SettingsCategory c) {
  // There is no default case: a value outside the enum draws no cards, although category_info
  // still gives it a title.
  switch (c) {
    case SettingsCategory::Appearance: show_appearance_page(f); break;
    case SettingsCategory::Interface: show_interface_page(f); break;
    case SettingsCategory::RemoteDesktop: show_remote_desktop_page(f); break;
    case SettingsCategory::Terminal: show_terminal_page(f); break;
    case SettingsCategory::Credentials: show_credentials_page(f); break;
    case SettingsCategory::Security: show_security_page(f); break;
    case SettingsCategory::Data: show_data_page(f); break;
  }
}

}  // namespace

const CategoryInfo& category_info(SettingsCategory c) {
  // An index past the end falls back to the last category instead of reading outside the table: 9
  // becomes 6.
  return kCategories[std::min<std::size_t>(static_cast<std::size_t>(c), kSettingsCategoryCount - 1)];
}

// For example, a screen 700 points high gives a page of 500, one of 900 is held at 600, and one of
// 500 is raised from 300 to 360.
float settings_page_height(float screen_height_points) { return std::clamp(screen_height_points - 200, 360.0f, 600.0f); }

SettingsDialogAnswer show_settings_dialog(SettingsCategory current, Settings& s, SettingsRequests& rq,
                                          const SettingsView& view, float screen_width_points,
                                          float screen_height_points) {
  const Palette p = palette();
  SettingsDialogAnswer answer;
  // Preset so that a frame without a click in the list hands back the category it was given.
  answer.category = current;
  const float page_h = settings_page_height(screen_height_points);
  const std::string gear = glyph_text(glyph::gear);
  const DialogRequest frame{"settings",   gear,
                            p.accent,     settings_dialog_width(screen_width_points),
                            "Paramètres", "Les modifications sont appliquées et enregistrées immédiatement",
                            true};
  answer.close = dialog_frame(frame, [&] {
    // The category list.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, pt(2)));
    const ImVec2 list_top = ImGui::GetCursorScreenPos();
    for (int i = 0; i < kSettingsCategoryCount; ++i) {
      const auto c = static_cast<SettingsCategory>(i);
      if (category_row(kCategories[i], c == current, view.ui)) answer.category = c;
    }
    ImGui::PopStyleVar();
    // The rows need only 7 x 36 + 6 x 2 = 264 points. Going back to the top and reserving the
    // whole column gives the group the height of the page and a fixed width, so what follows on
    // the same line does not depend on the rows.
    ImGui::SetCursorScreenPos(list_top);
    ImGui::Dummy(pt(220, page_h));
    ImGui::EndGroup();
    // The rule between the list and the page.
    ImGui::SameLine(0, 0);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x + pt(2), at.y), ImVec2(at.x + pt(3), at.y + pt(page_h)),
                                              col(p.border));
    // The rule was only painted, which takes no room in the layout; this item reserves its 3
    // points and the 18 points of gap before the page.
    ImGui::Dummy(ImVec2(pt(3 + 18), pt(page_h)));
    ImGui::SameLine(0, 0);
    // The page of the category shown at the start of the frame.
    ImGui::BeginGroup();
    const CategoryInfo& info = category_info(current);
    semibold_text(info.title, 19, p.text);
    label(info.subtitle, FontFamily::Proportional, 12.5f, p.text_weak);
    ImGui::Dummy(pt(1, 8));
    // ImGui keeps the scroll position by child name, so the number in the name stops one category
    // from inheriting the position of another.
    const std::string child = "##page" + std::to_string(static_cast<int>(current));
    // The 54 points taken off leave room for the title, the subtitle and the gap above. EndChild
    // has to follow whatever BeginChild returns.
    ImGui::BeginChild(child.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, pt(page_h - 54)));
    // Must be read while the child is the current window; after EndChild it would be the area of
    // the surrounding one.
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    std::vector<FrameUiElement>& recorded = widget_context().recorded;
    // Entries below these two marks, such as the category rows just registered in `view.ui`, were
    // added before the page and are left alone by the filters.
    const std::size_t recorded_before = recorded.size();
    const std::size_t listed_before = view.ui ? view.ui->size() : 0;
    // Pushed for the cards only; the matching pop must come before the child ends so that later
    // widgets get their former width back.
    push_region_width(std::max(1.0f, ImGui::GetContentRegionAvail().x - pt(10)));
    SettingsFrame f{s, rq, view};
    show_page(f, current);
    pop_region_width();
    // Controls scrolled out of the page are not offered: a click at their centre would land
    // elsewhere.
    // Menus open over the page stay.
    std::size_t kept = recorded_before;
    // Kept entries move down over dropped ones in their original order. With a mark of 3 and
    // entries 3 to 6 of which 4 and 6 are visible, 4 moves to 3, 6 moves to 4 and the list is cut
    // to 5.
    for (std::size_t i = recorded_before; i < recorded.size(); ++i)
      if (recorded[i].kind == ui_kind_text(UiKind::Menu) || overlaps(recorded[i].rect, clip)) {
        // The test avoids moving an entry onto itself, which could empty its strings.
        if (kept != i) recorded[kept] = std::move(recorded[i]);
        ++kept;
      }
    recorded.resize(kept);
    if (view.ui) {
      std::vector<UiElement>& list = *view.ui;
      // The same compaction for the second list, but by position alone: menus get no exception
      // here.
      kept = listed_before;
      for (std::size_t i = listed_before; i < list.size(); ++i)
        if (overlaps(list[i].rect, clip)) {
          if (kept != i) list[kept] = std::move(list[i]);
          ++kept;
        }
      list.resize(kept);
    }
    // The frame record lives only inside this block, so its flag has to be copied out before the
    // block ends.
    answer.restart_monitoring = f.restart_monitoring;
    ImGui::EndChild();
    ImGui::EndGroup();
  });
  return answer;
}

}  // namespace calv
