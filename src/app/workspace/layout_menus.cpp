/*
 * Draws the mosaic and workspaces popups and turns clicks into Actions appended to the caller's
 * list. Each menu has an outer function, which opens the popup under its button and decides when
 * it closes, and a body function, which draws the rows. The two differ in closing: the mosaic menu
 * goes away on any click, while the workspaces menu has to survive clicks inside it because it
 * holds a text field. The layouts themselves are not changed here; the thumbnails only borrow the
 * preset trees to draw them small.
 */
#include "app/workspace/layout_menus.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/workspace/layout_ops.hpp"
#include "model/helpers.hpp"
#include "app/workspace/menu_rows.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

// The row is one invisible button with everything painted over it by hand: the thumbnail, the
// label and, against the right edge, the pane count.
bool show_layout_preview(LayoutPreset preset) {
  const Palette p = palette();
  const float w = std::max(ImGui::GetContentRegionAvail().x, pt(240));
  // Every row names its button "preset", so the preset's value on the id stack is what keeps their
  // ids apart.
  ImGui::PushID(static_cast<int>(preset));
  const bool clicked = ImGui::InvisibleButton("preset", ImVec2(w, pt(32)));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) dl->AddRectFilled(a, b, col(p.hover), pt(5));
  const float cy = (a.y + b.y) / 2;
  const Rect thumb{a.x + pt(20) - pt(12), cy - pt(8.5f), a.x + pt(20) + pt(12), cy + pt(8.5f)};
  // The thumbnail goes through the same code as the real panes, with no ids, so it cannot drift
  // from the layout it stands for. With one pixel per point, side by side in the 24 wide thumbnail
  // splits at 12 and the gap of 2 leaves panes 0 to 11 and 13 to 24.
  PaneRects rects = pane_rects(preset_layout(preset, {}), thumb, pt(2));
  for (const Rect& r : rects.panes)
    dl->AddRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), col(hovered ? p.accent : p.text_weak), pt(2), 0,
                pt(1.3f));
  paint_text_left_centred(dl, ImVec2(a.x + pt(44), cy), preset_label(preset),
                          sized_font(FontFamily::Proportional, 14), col(p.text));
  const SizedFont nf = sized_font(FontFamily::Proportional, 12);
  const std::string count = std::to_string(preset_pane_count(preset));
  const ImVec2 cs = measure_text(count, nf);
  paint_text_left_centred(dl, ImVec2(b.x - pt(10) - cs.x, cy), count, nf, col(p.text_weak));
  record_ui_element(preset_label(preset), UiKind::Menu, to_rect(a, b));
  ImGui::PopID();
  return ctx_clicked(clicked);
}

void show_mosaic_menu(bool mosaic_on, std::vector<Action>& actions) {
  const Palette p = palette();
  label("Afficher plusieurs sessions", FontFamily::Proportional, 12, p.text_weak);
  for (LayoutPreset preset : kLayoutPresets)
    if (show_layout_preview(preset)) actions.push_back(act::ApplyLayoutPreset{preset});
  // Equalising and leaving make sense only with a mosaic on screen, so these rows are left out
  // otherwise.
  if (mosaic_on) {
    menu_separator();
    Rect r;
    if (menu_item(glyph::squares_four, "Redimensionner équitablement", std::nullopt, &r))
      actions.push_back(act::EqualizePanes{});
    record_ui_element("Redimensionner équitablement", UiKind::Menu, r);
    if (menu_item(glyph::app_window, "Quitter la mosaïque", std::nullopt, &r)) actions.push_back(act::LeaveMosaic{});
    record_ui_element("Quitter la mosaïque", UiKind::Menu, r);
  }
  menu_separator();
  label("Astuce : glissez un onglet sur la session pour scinder l'écran", FontFamily::Proportional, 11.5f,
        p.text_weak);
}

void attach_layout_menu(const MenuButton& button, const char* id, bool mosaic_on, std::vector<Action>& actions) {
  // Read before the toggle, so it tells whether the popup was open before this click. Read
  // afterwards, the click that opens the menu would look like one on the button of an open menu
  // and close it at once.
  const bool open = ImGui::IsPopupOpen(id);
  toggle_popup_on_click(id, button.clicked, ImVec2(button.rect.left, button.rect.bottom));
  // At least as wide as the button and never under 270 points; the height is free.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(button.rect.right - button.rect.left, pt(270)), 0),
                                      ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup(id)) {
    ctx_popup_state(ImGui::GetID(id));
    // The body returns nothing, so a longer list afterwards is the sign that a row was chosen.
    std::size_t before = actions.size();
    show_mosaic_menu(mosaic_on, actions);
    // A command menu closes on any click, inside or out (and a click on its button).
    if (actions.size() != before || (button.clicked && open) || ctx_escape_pressed() ||
        (!button.clicked && ctx_pointer_released() && !ImGui::IsWindowHovered()))
      ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

// Keeps the order of the list, so a row's index is also the index of its workspace in that list.
WorkspaceRows workspace_rows(const std::vector<Workspace>& workspaces) {
  WorkspaceRows rows;
  for (const Workspace& w : workspaces) rows.emplace_back(w.name, w.tabs.size());
  return rows;
}

void show_workspaces_menu_body(const WorkspaceRows& rows, std::string& name, bool can_save,
                               std::vector<Action>& actions) {
  const Palette p = palette();
  label("Espaces de travail", FontFamily::Proportional, 12, p.text_weak);
  if (rows.empty())
    label("Aucun pour l'instant : ouvrez des sessions, disposez-les, puis enregistrez-les ici.",
          FontFamily::Proportional, 12.5f, p.text_weak, true);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& [ws_name, tabs] = rows[k];
    // The index, not the name, tells the rows apart, so two workspaces with the same name still
    // get distinct ids.
    ImGui::PushID(static_cast<int>(k));
    // Leaves 34 points at the right for the bin button: a gap of 4 and some 30 for the button.
    const float w = std::max(ImGui::GetContentRegionAvail().x - pt(34), pt(120));
    const bool clicked = ImGui::InvisibleButton("open", ImVec2(w, pt(30)));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    if (hovered) dl->AddRectFilled(a, b, col(p.hover), pt(5));
    const float cy = (a.y + b.y) / 2;
    paint_text_left_centred(dl, ImVec2(a.x + pt(10), cy), glyph_text(glyph::layout), sized_font(FontFamily::Icons, 15),
                            col(p.accent));
    // Only the painted name is shortened; the recorded element below keeps the full one.
    paint_text_left_centred(dl, ImVec2(a.x + pt(32), cy), truncate_with_ellipsis(ws_name, 30),
                            sized_font(FontFamily::Proportional, 14), col(p.text));
    const SizedFont cf = sized_font(FontFamily::Proportional, 12);
    const std::string count = fmt::format("{} session(s)", tabs);
    paint_text_left_centred(dl, ImVec2(b.x - pt(8) - measure_text(count, cf).x, cy), count, cf, col(p.text_weak));
    record_ui_element(fmt::format("Ouvrir l'espace {}", ws_name), UiKind::Button, to_rect(a, b));
    ctx_item_tooltip("Ouvrir ces sessions dans leur disposition");
    if (ctx_clicked(clicked)) {
      // The action carries the row index, so it refers to the list as it stood when the rows were
      // built.
      actions.push_back(act::OpenWorkspace{k});
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine(0, pt(4));
    Response del = icon_button(glyph_text(glyph::trash), p.text_weak, 26);
    ctx_item_tooltip("Supprimer cet espace");
    // Unlike opening, deleting leaves the popup open, so several workspaces can be removed in a
    // row.
    if (del.clicked) actions.push_back(act::DeleteWorkspace{k});
    ImGui::PopID();
  }
  menu_separator();
  label("Enregistrer les sessions ouvertes et leur disposition", FontFamily::Proportional, 12, p.text_weak);
  ImGui::BeginDisabled(!can_save);
  Response field = text_field(name, "Nom, ex. Supervision prod", "workspace_name", 200);
  // The field also loses focus on a click elsewhere, so Enter must be pressed in the same frame
  // for it to count as a save. The query concerns the last item submitted and has to stay directly
  // after the field.
  const bool enter_save = ImGui::IsItemDeactivated() && ctx_enter_pressed();
  ImGui::EndDisabled();
  record_ui_element("Nom de l'espace", UiKind::Field, field.rect());
  ImGui::SameLine(0, pt(6));
  // A name of blanks only counts as empty. The trimmed text serves this test alone; the action
  // below receives the name as typed.
  const bool filled = !trim_white(name).empty();
  Response save = button("Enregistrer", p.accent, Rgba{255, 255, 255, 255}, std::nullopt, can_save && filled);
  // Enter does not go through the button, so both conditions that disable the button are tested
  // again here.
  if ((save.clicked || enter_save) && can_save && filled) actions.push_back(act::SaveWorkspace{name});
  if (!can_save)
    label("Ouvrez d'abord des sessions depuis vos entrées.", FontFamily::Proportional, 12, p.text_weak);
}

void show_workspaces_menu(const MenuButton& button, const WorkspaceRows& rows, std::string& name, bool can_save,
                          std::vector<Action>& actions) {
  const char* id = "workspaces_menu";
  // Taken before the toggle for the same reason as in attach_layout_menu: the opening click must
  // not close the popup.
  const bool open = ImGui::IsPopupOpen(id);
  toggle_popup_on_click(id, button.clicked, ImVec2(button.rect.left, button.rect.bottom));
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(button.rect.right - button.rect.left, pt(320)), 0),
                                      ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup(id)) {
    ctx_popup_state(ImGui::GetID(id));
    // The number of actions is not watched here, so saving or deleting does not close the popup.
    // Opening a workspace does, from within the body.
    show_workspaces_menu_body(rows, name, can_save, actions);
    // A settings-like menu: only a click outside it (or its button again) closes it.
    if ((button.clicked && open) || ctx_escape_pressed() ||
        (!button.clicked && ctx_pointer_released() &&
         !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)))
      ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

}  // namespace calv
