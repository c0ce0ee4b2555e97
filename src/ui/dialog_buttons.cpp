#include "ui/dialog_buttons.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr float kGapAbove = 14, kGapBelow = 14;  // around the separator
constexpr float kCardMargin = 22;                // the body's margin inside the card
constexpr float kButtonGap = 8;
constexpr float kButtonHeight = 34;

DialogButton primary(std::string_view text, std::string_view ai = {}, bool enabled = true) {
  return DialogButton{text, ButtonStyle::Primary, enabled, ai, {}};
}
DialogButton destructive(std::string_view text, std::string_view ai = {}) {
  return DialogButton{text, ButtonStyle::Destructive, true, ai, {}};
}
DialogButton secondary(std::string_view text, std::string_view ai = {}) {
  return DialogButton{text, ButtonStyle::Secondary, true, ai, {}};
}

}  // namespace

ButtonLook button_look(ButtonStyle style) {
  const Palette p = palette();
  switch (style) {
    case ButtonStyle::Primary: return ButtonLook{p.accent, kWhite, std::nullopt};
    case ButtonStyle::Destructive: return ButtonLook{p.danger, kWhite, std::nullopt};
    case ButtonStyle::Secondary: return ButtonLook{p.card, p.text, p.border};
  }
  return ButtonLook{p.card, p.text, p.border};
}

std::optional<std::size_t> dialog_buttons(std::span<const DialogButton> row,
                                          std::vector<UiElement>& app_elements) {
  const Palette p = palette();
  // The body's left edge is where a new line starts; the row spans the body's width.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const float left = cursor.x;
  const float width = std::max(region_width(), 1.0f);
  // The cursor stands one item spacing below the last body row.
  const float line_y = cursor.y - ImGui::GetStyle().ItemSpacing.y + pt(kGapAbove);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(left - pt(kCardMargin), line_y),
                                      ImVec2(left + width + pt(kCardMargin), line_y), col(p.border), pt(1));
  const float top = line_y + pt(1) + pt(kGapBelow);
  const float bottom = top + pt(kButtonHeight);

  std::optional<std::size_t> clicked;
  begin_rtl_row(ImVec2(left, top), ImVec2(left + width, bottom), kButtonGap);
  for (std::size_t i = 0; i < row.size(); ++i) {
    const DialogButton& b = row[i];
    const ButtonLook look = button_look(b.style);
    Response r = button(b.text, look.fill, look.text, look.outline, b.enabled);
    if (!b.enabled) continue;
    if (r.hovered && !b.hover.empty()) ctx_item_tooltip(b.hover);
    if (!b.ai_label.empty()) register_ui_element(app_elements, b.ai_label, r.rect());
    if (r.clicked) clicked = i;
  }
  end_rtl_row();
  // What the click changes (most often the dialog closing) must be drawn before the next input:
  // until a frame without the dialog has run, the window still shows it and ImGui still has it
  // on top, so the next click lands on it instead of on what lies beneath.
  if (clicked) request_ui_repaint();
  // Reserve the row's height in the body, so the card grows around it.
  ImGui::SetCursorScreenPos(ImVec2(left, line_y));
  ImGui::Dummy(ImVec2(width, bottom - line_y));
  return clicked;
}

Decision decision_of(std::optional<std::size_t> clicked) {
  if (!clicked) return Decision::Undecided;
  return *clicked == 0 ? Decision::Yes : Decision::No;
}

namespace rows {

std::vector<DialogButton> edit_entry() {
  return {primary("Enregistrer", "Enregistrer"), secondary("Annuler", "Annuler")};
}
std::vector<DialogButton> type_text(bool has_text) {
  return {primary("Taper dans la session", "Taper dans la session", has_text), secondary("Annuler")};
}
std::vector<DialogButton> delete_confirm() {
  return {destructive("Supprimer", "Confirmer la suppression"), secondary("Annuler", "Annuler")};
}
std::vector<DialogButton> master(bool protected_file) {
  std::vector<DialogButton> r{primary("Appliquer", "Appliquer")};
  if (protected_file) r.push_back(secondary("Retirer la protection", "Retirer la protection"));
  return r;
}
std::vector<DialogButton> restore() { return {destructive("Restaurer"), secondary("Annuler")}; }
std::vector<DialogButton> transfer(bool import_mode) {
  std::string_view main = import_mode ? "Importer" : "Exporter";
  return {primary(main, main), secondary("Fermer", "Fermer")};
}
// Only the person moves the whole data set: these rows give their buttons no second name.
std::vector<DialogButton> export_all() { return {primary("Exporter"), secondary("Fermer")}; }
std::vector<DialogButton> import_all(bool replace) {
  return {primary(replace ? "Restaurer" : "Importer"), secondary("Fermer")};
}
std::vector<DialogButton> generator() {
  return {primary("Copier", "Copier"), secondary("Générer", "Générer")};
}
std::vector<DialogButton> gate() { return {primary("Ouvrir"), secondary("Annuler")}; }
std::vector<DialogButton> sort_all() {
  return {primary("Ranger de A à Z", "Ranger de A à Z"), secondary("Annuler", "Annuler")};
}
std::vector<DialogButton> ai_hello() { return {primary("Autoriser"), secondary("Refuser")}; }
std::vector<DialogButton> rustdesk_login() {
  return {primary("Ouvrir RustDesk", "Ouvrir RustDesk"),
          secondary("Réessayer", "Réessayer la connexion RustDesk"), secondary("Fermer", "Fermer")};
}
std::vector<DialogButton> host_key() {
  return {primary("Faire confiance et se connecter", "Faire confiance"), secondary("Refuser", "Refuser")};
}
std::vector<DialogButton> prompt_answer() { return {primary("Valider", "Valider"), secondary("Annuler")}; }
std::vector<DialogButton> records(bool player) {
  static const std::string folder = glyph_text(glyph::folder_open) + "  Ouvrir le dossier";
  if (player) return {secondary("Fermer"), secondary("← Liste", "Liste")};
  return {secondary("Fermer"), secondary(folder, "Ouvrir le dossier")};
}
std::vector<DialogButton> ext_import() { return {primary("Importer", "Importer"), secondary("Fermer")}; }
// The vault dialog's buttons get no second name: the AI cannot save, test or delete a vault.
std::vector<DialogButton> vault_edit() {
  return {primary("Enregistrer"), secondary("Annuler"), secondary("Tester"), destructive("Supprimer")};
}
std::vector<DialogButton> cred_prompt(bool can_connect) {
  return {primary("Se connecter", "Se connecter", can_connect), secondary("Annuler")};
}
std::vector<DialogButton> assign(bool can_remove) {
  std::vector<DialogButton> r{primary("Appliquer", "Appliquer les identifiants"), secondary("Fermer")};
  if (can_remove) {
    DialogButton remove = secondary("Retirer les identifiants");
    remove.hover = "Les sessions reviennent aux identifiants hérités (dossier ou par défaut)";
    r.push_back(remove);
  }
  return r;
}

std::vector<DialogButton> backup_target() {
  return {primary("Enregistrer"), secondary("Annuler"), secondary("Tester"), destructive("Supprimer")};
}
std::vector<DialogButton> rclone_new(bool can_create) { return {primary("Créer", {}, can_create), secondary("Fermer")}; }

}  // namespace rows

}  // namespace calv
