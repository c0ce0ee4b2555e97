// The cards of Identifiants: the default credential and the list of external vaults.
#include <fmt/format.h>

#include "app/settings/settings_cards.hpp"
#include "app/settings/settings_controls.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// Indexed by the numeric value of VaultKind, both to name a vault and to turn a menu row back into
// a kind, so the order here has to follow the enum.
constexpr std::string_view kVaultKindLabels[] = {"HashiCorp Vault / OpenBao", "BeyondTrust Password Safe",
                                                 "Bitwarden / Vaultwarden"};
// Shown for a vault without an address: the public Bitwarden service.
constexpr std::string_view kBitwardenHost = "vault.bitwarden.com";

// A value past the end of the table gets the first label instead of reading out of bounds.
std::string_view vault_kind_label(VaultKind k) {
  const auto i = static_cast<std::size_t>(k);
  return i < std::size(kVaultKindLabels) ? kVaultKindLabels[i] : kVaultKindLabels[0];
}

}  // namespace

// Settings with a plain value are edited in place and flagged through f.rq.changed; adding or
// editing a vault, or creating a credential, only leaves a request in f.rq.
void show_credentials_page(SettingsFrame& f) {
  Settings& s = f.s;
  const Palette p = palette();
  settings_section("Identifiants", [&] {
    setting_row("Identifiants par défaut",
                "Utilisés par toutes les sessions qui n'ont ni leurs propres identifiants, ni ceux d'un dossier.", [&] {
                  if (secondary_button("Nouveau…").clicked) f.rq.assign_default_credentials = true;
                  // "Aucun" first, then every credential entry in data order.
                  std::vector<std::string> labels{"Aucun"};
                  // Index 0 is "Aucun", so an unset id, or one that matches no choice, shows as
                  // "Aucun" while the stored id stays as it is until a row is picked.
                  std::optional<std::size_t> current = 0;
                  bool matched = false;
                  for (std::size_t i = 0; i < f.view.credential_choices.size(); ++i) {
                    labels.push_back(f.view.credential_choices[i].second);
                    // The first match wins. Row 0 is taken, hence the shift by one: with ids 5 and
                    // 9 and a default of 9, the match is at i = 1 and current becomes 2.
                    if (!matched && s.default_credential_id == f.view.credential_choices[i].first) {
                      current = i + 1;
                      matched = true;
                    }
                  }
                  if (auto picked = choice_list("identifiants_defaut", current, labels)) {
                    // Undoes the shift: row 2 gives credential_choices[1], and row 0 clears the
                    // default.
                    s.default_credential_id =
                        *picked == 0 ? std::nullopt
                                     : std::optional<std::uint64_t>(f.view.credential_choices[*picked - 1].first);
                    f.rq.changed = true;
                  }
                });
    setting_row("Demander s'il en manque",
                "Pour un bureau à distance sans identifiants : les demander à la connexion et proposer de les "
                "mémoriser.",
                [&] { f.rq.changed |= ui_switch(&s.ask_missing_credentials).changed; });
  });
  settings_section("Coffres externes", [&] {
    setting_row("Mots de passe gardés ailleurs",
                "Une entrée (ou des identifiants partagés) peut prendre son mot de passe dans un coffre externe au "
                "moment de la connexion : il n'est jamais enregistré ici. Le choix se fait dans la fiche de l'entrée.",
                [&] {
                  if (auto k = menu_button("Ajouter…", "ajout_coffre", kVaultKindLabels))
                    f.rq.new_vault_kind = static_cast<VaultKind>(*k);
                });
    for (const VaultConn& v : s.vaults) {
      // The rows share the caption "Modifier…", and ImGui derives a widget's identity from its
      // label, so the id pushed here keeps the buttons apart; PopID must match it.
      ImGui::PushID(static_cast<int>(v.id));
      const std::string description =
          fmt::format("{} · {}", vault_kind_label(v.kind), v.url.empty() ? kBitwardenHost : std::string_view(v.url));
      setting_row(v.name, description, [&] {
        if (secondary_button("Modifier…").clicked) f.rq.edit_vault = v.id;
      });
      ImGui::PopID();
    }
    if (s.vaults.empty()) {
      label("Aucun coffre externe.", FontFamily::Proportional, 13, p.text_weak);
      ImGui::Dummy(pt(1, 8));
    }
  });
}

}  // namespace calv
