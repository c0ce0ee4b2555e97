/*
 * Draws the form for one external vault connection, with rows that depend on its kind, followed by
 * the rule for writing references, the state of the connection test and the footer. Edits go
 * straight into the caller's VaultConn as they are made, while buttons only set flags in the
 * answer. Rows share one layout helper and also record their rectangles as interface elements. A
 * new connection gets its name, method, duration and id from the helper that takes the existing
 * ones.
 */
#include "app/dialogs/vault_edit.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// Both widths are in unscaled units: the column goes through pt() before it is added to a screen
// position.
constexpr float kFieldWidth = 320;
constexpr float kLabelColumn = 170;

struct MethodItem {
  std::string_view label;
  std::string_view method;
};
// `method` is the value stored in the connection, `label` the text shown. Each label must match
// what vault_method_label returns for its method, because the list finds the selected item by
// comparing labels.
constexpr MethodItem kMethods[] = {
    {"Utilisateur / mot de passe", "userpass"},
    {"LDAP", "ldap"},
    {"Jeton", "token"},
};

// One form row: the label on the left, the controls in the second column.
template <typename F>
void form_row(std::string_view text, F&& controls) {
  // The controls are drawn first and the label afterwards, since centring the label needs the
  // height the controls turned out to have. The group makes them count as one item, so
  // GetItemRectMax gives the bottom of the whole set.
  const Palette p = palette();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + pt(kLabelColumn), start.y));
  ImGui::BeginGroup();
  controls();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y;
  const SizedFont f = sized_font(FontFamily::Proportional, 13.5f);
  const ImVec2 size = measure_text(text, f);
  // Capped at one frame height, so beside taller controls the label lines up with their first
  // line. With a 24-pixel line and a 14-pixel text, it starts (24 - 14) / 2 = 5 pixels down; a
  // text taller than the line starts at 0, not above the row.
  const float line = std::min(bottom - start.y, ImGui::GetFrameHeight());
  const float top = start.y + std::max(0.0f, std::floor((line - size.y) / 2));
  // Painting through the draw list does not move the layout cursor, which is already below the
  // group.
  paint_text(ImGui::GetWindowDrawList(), ImVec2(start.x, top), text, f, col(p.text_weak));
  ImGui::Dummy(pt(1, 4));
}

void text_row(std::string_view lbl, std::string& value, std::string_view hint) {
  form_row(lbl, [&] { record_ui_element(lbl, UiKind::Field, text_field(value, hint, lbl, kFieldWidth).rect()); });
}

void secret_row(std::string_view lbl, SecretString& value, std::string_view hint) {
  form_row(lbl, [&] {
    record_ui_element(lbl, UiKind::Field, secret_field(value, hint, lbl, kFieldWidth, true).rect());
  });
}

void show_vault_method_items(std::string& method) {
  for (const MethodItem& m : kMethods) {
    // Labels are compared, not stored values, so a method that is empty or unknown still selects
    // the first item: both give "Utilisateur / mot de passe".
    const bool selected = vault_method_label(method) == m.label;
    // ImGui wants a null-terminated string, which a string_view does not promise, hence the
    // temporary copy.
    if (ImGui::Selectable(std::string(m.label).c_str(), selected)) method = std::string(m.method);
    record_ui_element(m.label, UiKind::Choice, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
}

void show_vault_form(VaultConn& v) {
  text_row("Nom", v.name, "");
  // The kinds share the same fields with different meanings: `secret` is a password or token for
  // HashiCorp, the API key for BeyondTrust and the client_secret for Bitwarden, whose client_id
  // goes in `user`. A new kind has to choose its fields with that in mind.
  switch (v.kind) {
    case VaultKind::HashiCorp: {
      text_row("Adresse *", v.url, "https://vault.exemple.fr:8200");
      form_row("Connexion", [&] {
        ImGui::SetNextItemWidth(pt(200));
        const std::string shown(vault_method_label(v.method));
        const bool open = ImGui::BeginCombo("##connexion", shown.c_str());
        record_ui_element("Connexion", UiKind::Field, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
        // EndCombo may be called only when BeginCombo returned true.
        if (open) {
          show_vault_method_items(v.method);
          ImGui::EndCombo();
        }
      });
      // Read after the combo box, so picking "Jeton" hides the user and path rows in the same
      // frame. Hiding a row does not clear its value, which comes back if the method is changed
      // again.
      const bool token = v.method == "token";
      if (!token) text_row("Utilisateur", v.user, "");
      secret_row(token ? "Jeton" : "Mot de passe", v.secret, "");
      if (!token) text_row("Chemin de connexion", v.mount, fmt::format("{} (par défaut)", v.method));
      break;
    }
    case VaultKind::BeyondTrust:
      text_row("Adresse *", v.url, "https://passwordsafe.exemple.fr");
      secret_row("Clé d'API *", v.secret, "");
      text_row("Utilisateur (run as) *", v.user, "");
      secret_row("Son mot de passe", v.password, "si la clé d'API l'exige");
      form_row("Durée d'une demande", [&] {
        // DragInt edits an int, so a clamped copy is used. A stored 0 is shown as 1 but stays 0 in
        // the connection until the person changes the field, since only an edit writes back. The
        // upper bound of 10080 minutes is seven days.
        int minutes = static_cast<int>(std::clamp<std::uint32_t>(v.minutes, 1, 10080));
        ImGui::SetNextItemWidth(pt(140));
        if (ImGui::DragInt("##duree", &minutes, 0.25f, 1, 10080, "%d min", ImGuiSliderFlags_AlwaysClamp))
          v.minutes = static_cast<std::uint32_t>(std::clamp(minutes, 1, 10080));
        record_ui_element("Durée d'une demande", UiKind::Field,
                          to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      });
      break;
    case VaultKind::Bitwarden:
      text_row("Serveur", v.url, "vide = service Bitwarden public ; sinon l'adresse de votre serveur Vaultwarden");
      text_row("client_id *", v.user, "user.xxxxxxxx (clé d'API personnelle)");
      secret_row("client_secret *", v.secret, "");
      secret_row("Mot de passe maître *", v.password, "");
      text_row("Programme bw", v.program, "bw (trouvé automatiquement)");
      break;
  }
}

std::string_view reference_rule(VaultKind kind) {
  switch (kind) {
    case VaultKind::HashiCorp:
      return "Référence d'une entrée : chemin du secret (ex. secret/data/prod/srv01, champs username / password), "
             "ou ssh:<montage>/<rôle> pour un certificat SSH de courte durée signé pour la clé de l'entrée.";
    case VaultKind::BeyondTrust:
      return "Référence d'une entrée : système/compte géré. Chaque connexion fait une demande d'accès (avec le "
             "motif saisi pour les entrées sensibles) ; le mot de passe est rendu à la fin de la session, le "
             "coffre peut alors le changer.";
    case VaultKind::Bitwarden:
      return "Utilise le programme officiel « bw » (à installer). Référence d'une entrée : nom ou identifiant de "
             "l'élément. Le coffre Bitwarden reste déverrouillé pendant que l'application l'est.";
  }
  // Reached only by a value outside the enumerators; the note then has an empty text.
  return {};
}

}  // namespace

std::string_view vault_kind_subtitle(VaultKind kind) {
  switch (kind) {
    case VaultKind::HashiCorp: return "HashiCorp Vault / OpenBao";
    case VaultKind::BeyondTrust: return "BeyondTrust Password Safe";
    case VaultKind::Bitwarden: return "Bitwarden / Vaultwarden";
  }
  return "HashiCorp Vault / OpenBao";
}

VaultConn new_vault_conn(VaultKind kind, const std::vector<VaultConn>& existing) {
  VaultConn v;
  v.kind = kind;
  const std::string_view subtitle = vault_kind_subtitle(kind);
  // Cuts at the first space: "HashiCorp Vault / OpenBao" gives "HashiCorp". A subtitle without a
  // space would be taken whole, since find then returns npos.
  v.name = std::string(subtitle.substr(0, subtitle.find(' ')));
  if (kind == VaultKind::HashiCorp) v.method = "userpass";
  v.minutes = 60;
  // One above the highest id: 3 and 7 give 8, an empty list gives 1. Gaps are not filled, and the
  // result is unique only among the connections passed in.
  std::uint64_t top = 0;
  for (const VaultConn& c : existing) top = std::max(top, c.id);
  v.id = top + 1;
  return v;
}

std::string_view vault_method_label(std::string_view method) {
  if (method == "ldap") return "LDAP";
  if (method == "token") return "Jeton";
  // Anything else, "userpass" and an empty string included, reads as user and password.
  return "Utilisateur / mot de passe";
}

VaultEditAnswer show_vault_edit_dialog(VaultConn& vault, const std::optional<Result<std::string>>& outcome,
                                       bool test_running, std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::database);
  const DialogRequest frame{"vault_edit", glyph, p.accent, 560, "Coffre externe", vault_kind_subtitle(vault.kind),
                            false};
  VaultEditAnswer answer;
  const bool closed = dialog_frame(frame, [&] {
    show_vault_form(vault);
    ImGui::Dummy(pt(1, 4));
    icon_note(glyph_text(glyph::info), p.text_weak, reference_rule(vault.kind));
    icon_note(glyph_text(glyph::lock), p.text_weak,
              "Ces informations sont enregistrées dans le coffre de l'application, chiffrées avec lui.");
    // The first test asks whether there is an outcome, the second whether it succeeded. An outcome
    // hides the running message, so the caller has to clear the old one when it starts another
    // test for "Test en cours…" to appear.
    if (outcome && *outcome) {
      icon_note(glyph_text(glyph::check), p.ok, **outcome);
    } else if (outcome) {
      icon_note(glyph_text(glyph::warning), p.danger, outcome->error());
    } else if (test_running) {
      icon_note(glyph_text(glyph::arrow_clockwise), p.accent, "Test en cours…");
    }
    const std::vector<DialogButton> row = rows::vault_edit();
    // The flags follow the button order of rows::vault_edit(): position 2 sets `test` alone.
    // Without a click all four stay false.
    if (auto clicked = dialog_buttons(row, elements)) {
      answer.save = *clicked == 0;
      answer.cancel = *clicked == 1;
      answer.test = *clicked == 2;
      answer.remove = *clicked == 3;
    }
  });
  // Combined with "or", so that a click on the cancel button survives when the frame itself was
  // not closed.
  answer.cancel = answer.cancel || closed;
  return answer;
}

}  // namespace calv
