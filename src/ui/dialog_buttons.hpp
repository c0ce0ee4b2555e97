// The footer every dialog ends with: a separator line across the card and one row of buttons
// laid out from the right, the primary button at the right end. A button never acts by
// itself: the row reports which button was clicked, and the dialog writes its flag or result
// into its own state, which the dialog's owner applies right after the frame returns.
//
// Every row of the program's dialogs is made here, so their order, styles, enabled
// conditions and second AI labels stay in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "theme/color.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

enum class ButtonStyle : std::uint8_t {
  Primary,      // accent fill, white text
  Destructive,  // primary in the danger colour
  Secondary,    // card fill, normal text, 1-point border
};

struct ButtonLook {
  Rgba fill;
  Rgba text;
  std::optional<Rgba> outline;
};
// The colours of a style in the current theme.
ButtonLook button_look(ButtonStyle style);

struct DialogButton {
  std::string_view text;
  ButtonStyle style = ButtonStyle::Secondary;
  bool enabled = true;
  // Besides its own text, the button is entered in the App's element list under this label
  // (empty: no second entry). A disabled button is entered nowhere.
  std::string_view ai_label;
  // Shown while the pointer rests on the button (empty: nothing).
  std::string_view hover;
};

// Draws the footer for this frame at the body's current position: 14 points of space, the
// separator from the card's left edge to its right edge (22 points beyond the body on each
// side), 14 points, then the buttons, the first at the right end and each following one to
// the left of the one before, 8 points apart. Returns the index of the button clicked in
// this frame (a pointer click, or the keyboard activation of the focused button); when two
// were clicked, the later one in the row.
std::optional<std::size_t> dialog_buttons(std::span<const DialogButton> row,
                                          std::vector<UiElement>& app_elements);

// A confirmation's tri-state decision.
enum class Decision : std::uint8_t { Undecided, Yes, No };
// The decision of a two-button confirmation row: the first button says yes, the second no.
Decision decision_of(std::optional<std::size_t> clicked);

// ---- the rows, in drawing order (first = rightmost) ----
namespace rows {

std::vector<DialogButton> edit_entry();                     // "Enregistrer", "Annuler"
std::vector<DialogButton> type_text(bool has_text);         // "Taper dans la session", "Annuler"
std::vector<DialogButton> delete_confirm();                 // "Supprimer", "Annuler"
std::vector<DialogButton> master(bool protected_file);      // "Appliquer" [, "Retirer la protection"]
std::vector<DialogButton> restore();                        // "Restaurer", "Annuler"
std::vector<DialogButton> transfer(bool import_mode);       // "Importer"/"Exporter", "Fermer"
std::vector<DialogButton> export_all();                     // "Exporter", "Fermer"
std::vector<DialogButton> import_all(bool replace);         // "Restaurer"/"Importer", "Fermer"
std::vector<DialogButton> generator();                      // "Copier", "Générer"
std::vector<DialogButton> gate();                           // "Ouvrir", "Annuler"
std::vector<DialogButton> sort_all();                       // "Ranger de A à Z", "Annuler"
std::vector<DialogButton> ai_hello();                       // "Autoriser", "Refuser"
std::vector<DialogButton> rustdesk_login();                 // "Ouvrir RustDesk", "Réessayer", "Fermer"
std::vector<DialogButton> host_key();                       // "Faire confiance et se connecter", "Refuser"
std::vector<DialogButton> prompt_answer();                  // "Valider", "Annuler"
std::vector<DialogButton> records(bool player);            // "Fermer", "← Liste" / "Ouvrir le dossier"
std::vector<DialogButton> ext_import();                     // "Importer", "Fermer"
std::vector<DialogButton> cred_prompt(bool can_connect);    // "Se connecter", "Annuler"
std::vector<DialogButton> vault_edit();                     // "Enregistrer", "Annuler", "Tester", "Supprimer"
std::vector<DialogButton> backup_target();                  // "Enregistrer", "Annuler", "Tester", "Supprimer"
std::vector<DialogButton> rclone_new(bool can_create);      // "Créer", "Fermer"
std::vector<DialogButton> assign(bool can_remove);          // "Appliquer", "Fermer" [, "Retirer les identifiants"]

}  // namespace rows

}  // namespace calv
