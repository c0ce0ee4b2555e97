/*
 * Turns the flags of a SessionFacts into icon buttons and menu items for one session. The two
 * button rows are submitted from right to left and count on a row the caller has already opened,
 * while the menu counts on an open popup. Placing and closing stay with the caller:
 * show_session_bar hands back the layout button's click and rectangle, and show_session_menu
 * reports whether something was picked. The flags decide which controls exist, so an absent button
 * lets the later ones move to the right.
 */
#include "app/workspace/session_bar.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "app/workspace/menu_rows.hpp"
#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// One icon button of the bar: its tooltip, its entry in the element list (when it has a
// label) and whether it was clicked.
bool bar_button(char32_t glyph, Rgba colour, float size, std::string_view tooltip,
                std::optional<std::string_view> label, std::vector<UiElement>& ui, Rect* rect = nullptr) {
  Response r = icon_button(glyph_text(glyph), colour, size);
  // Has to follow the button directly, because the tooltip belongs to the item submitted last.
  ctx_item_tooltip(tooltip);
  if (label) register_ui_element(ui, *label, r.rect());
  if (rect) *rect = r.rect();
  return r.clicked;
}

}  // namespace

SessionBarResult show_session_bar(const SessionFacts& f, std::vector<Action>& actions,
                                  std::vector<UiElement>& ui) {
  const Palette p = palette();
  const float s = f.button_size;
  const std::uint64_t id = f.session;
  SessionBarResult res;
  ImGui::PushID("session_bar");
  // First in the code means rightmost on screen. The close button therefore keeps its place
  // whatever optional buttons follow it.
  if (bar_button(glyph::x, p.text_weak, s, "Fermer la session", "Fermer la session", ui))
    actions.push_back(act::CloseTab{MainView::of_session(id)});
  if (bar_button(glyph::corners_out, p.text_weak, s, "Plein écran : uniquement l'écran distant (F11)", "Plein écran", ui))
    actions.push_back(act::ToggleSessionFullscreen{id});
  // Appends nothing itself. The rectangle is returned in frames without a click too, as the caller
  // passes both on to the layout menu each time.
  res.layout_button_clicked = bar_button(glyph::layout, p.text_weak, s, "Scinder l'écran : afficher plusieurs sessions",
                                         "Scinder l'écran", ui, &res.layout_button_rect);
  if (bar_button(glyph::arrow_clockwise, p.text_weak, s, "Reconnecter", "Reconnecter", ui))
    actions.push_back(act::ReopenSession{id});
  // Both branches append the same ToggleVideo; the recording flag changes the colour, the tooltip
  // and the registered name.
  if (f.recording) {
    if (bar_button(glyph::record, p.danger, s, "Arrêter la vidéo", "Arrêter la vidéo", ui))
      actions.push_back(act::ToggleVideo{id});
  } else if (bar_button(glyph::record, p.text_weak, s, "Enregistrer une vidéo de la session (dossier Vidéos › Calvanesse)",
                        "Vidéo de la session", ui)) {
    actions.push_back(act::ToggleVideo{id});
  }
  if (bar_button(glyph::camera, p.text_weak, s, "Capture d'écran de la session (dossier Images › Calvanesse)",
                 "Capture d'écran", ui))
    actions.push_back(act::SessionScreenshot{id});
  // Shown when a password was actually found, a stricter test than in the session menu. It has no
  // label, so it is not entered in the element list.
  if (f.has_password && bar_button(glyph::key, p.text_weak, s, "Copier le mot de passe", std::nullopt, ui))
    actions.push_back(act::CopyPassword{f.entry});
  if (f.is_vnc) {
    if (bar_button(glyph::keyboard, p.text_weak, s, "Envoyer Ctrl+Alt+Suppr", "Envoyer Ctrl+Alt+Suppr", ui))
      actions.push_back(act::SendCtrlAltDel{id});
    if (bar_button(glyph::clipboard_text, p.text_weak, s, "Taper un texte (presse-papiers) dans la session", "Taper un texte", ui))
      actions.push_back(act::OpenTypeText{id});
  }
  if (f.can_detach && bar_button(glyph::arrow_square_out, p.text_weak, s, "Afficher dans une fenêtre séparée (autre écran)",
                                 "Fenêtre séparée", ui))
    actions.push_back(act::ToggleDetached{id});
  // An open file panel changes the colour of the button and not its action, which toggles in both
  // cases.
  if (f.is_ssh && bar_button(glyph::folder_open, f.sftp_open ? p.accent : p.text_weak, s,
                             "Fichiers du serveur (SFTP) : parcourir, télécharger, envoyer", "Fichiers du serveur", ui))
    actions.push_back(act::ToggleSftpPanel{id});
  ImGui::PopID();
  return res;
}

void show_ended_terminal_actions(std::vector<Action>& actions, std::uint64_t session, std::vector<UiElement>& ui) {
  const Palette p = palette();
  ImGui::PushID("ended_band");
  // Submitted first, so it takes the right end of the band, with the reconnect button to its left.
  if (button("Fermer l'onglet", p.card, p.text, p.border).clicked)
    actions.push_back(act::CloseTab{MainView::of_session(session)});
  Response r = button("Reconnecter", p.accent, Rgba{255, 255, 255, 255}, std::nullopt);
  register_ui_element(ui, "Reconnecter", r.rect());
  if (r.clicked) actions.push_back(act::ReopenSession{session});
  ImGui::PopID();
}

bool show_session_menu(const SessionFacts& f, std::vector<Action>& actions, std::vector<UiElement>& ui) {
  const Palette p = palette();
  const std::uint64_t id = f.session;
  // Comparing sizes spares each item a flag of its own. It works because each choice below appends
  // exactly one action; an item that appended none would leave the popup open.
  const std::size_t before = actions.size();
  // An item without height that makes the popup at least 250 points wide.
  ImGui::Dummy(ImVec2(pt(250), 0));
  if (menu_item(glyph::arrow_clockwise, "Reconnecter")) actions.push_back(act::ReopenSession{id});
  // Asks for an entry and not for a stored password, so it can appear where the bar has no key
  // button. An entry of 0, the field's default, leaves it out.
  if (f.entry != 0 && menu_item(glyph::key, "Copier le mot de passe")) actions.push_back(act::CopyPassword{f.entry});
  if (f.is_vnc) {
    if (menu_item(glyph::keyboard, "Envoyer Ctrl+Alt+Suppr")) actions.push_back(act::SendCtrlAltDel{id});
    if (menu_item(glyph::clipboard_text, "Taper un texte…")) actions.push_back(act::OpenTypeText{id});
  }
  if (f.can_detach) {
    Rect r;
    bool c = menu_item(glyph::arrow_square_out, "Fenêtre séparée (autre écran)", std::nullopt, &r);
    register_ui_element(ui, "Fenêtre séparée", r);
    if (c) actions.push_back(act::ToggleDetached{id});
  }
  if (f.is_ssh && menu_item(glyph::folder_open, "Fichiers du serveur (SFTP)")) actions.push_back(act::ToggleSftpPanel{id});
  // The rows below dereference f.pane, so they depend on this test; a session shown outside a pane
  // has nowhere to put another one.
  if (f.pane && !f.others.empty()) {
    menu_separator();
    label("Afficher dans ce volet", FontFamily::Proportional, 12, p.text_weak);
    const SizedFont nf = sized_font(FontFamily::Proportional, 13.5f);
    for (const PaneBarItem& o : f.others) {
      // The rows share one button name, and the session id keeps their ImGui IDs apart.
      ImGui::PushID(static_cast<int>(o.id));
      // Takes the free width of the popup but at least 230 points, so the click area does not
      // shrink to a sliver when little width is available.
      const float w = std::max(ImGui::GetContentRegionAvail().x, pt(230));
      const ImVec2 a = ImGui::GetCursorScreenPos();
      bool clicked = ImGui::InvisibleButton("show_here", ImVec2(w, pt(28)));
      const ImVec2 b = ImGui::GetItemRectMax();
      ImDrawList* dl = ImGui::GetWindowDrawList();
      if (ImGui::IsItemHovered()) dl->AddRectFilled(a, b, col(p.hover), pt(5));
      const float cy = (a.y + b.y) / 2;
      paint_kind_icon(dl, ImVec2(a.x + pt(7), cy - pt(9)), ImVec2(a.x + pt(25), cy + pt(9)), o.kind, false);
      paint_text_left_centred(dl, ImVec2(a.x + pt(34), cy), truncate_with_ellipsis(o.name, 36), nf, col(p.text));
      if (ctx_clicked(clicked)) actions.push_back(act::ShowInPane{*f.pane, o.id});
      ImGui::PopID();
    }
  }
  menu_separator();
  if (menu_item(glyph::squares_four, "Redimensionner équitablement")) actions.push_back(act::EqualizePanes{});
  if (menu_item(glyph::app_window, "Quitter la mosaïque")) actions.push_back(act::LeaveMosaic{});
  if (menu_item(glyph::x, "Fermer la session", p.danger)) actions.push_back(act::CloseTab{MainView::of_session(id)});
  // True tells the caller to close the popup, since a row made of an InvisibleButton does not
  // close it by itself as a Selectable does.
  return actions.size() != before;
}

}  // namespace calv
