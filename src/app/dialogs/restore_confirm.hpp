// The "restore" confirmation: before an automatic copy of the data file replaces the current
// data. Its owner is the data-file card of the settings, which holds the copy to restore and
// applies the decision (the current data saved first, then the copy put in its place).
#pragma once

#include <string_view>

#include "ui/dialog_buttons.hpp"

namespace calv {

struct RestoreAnswer {
  Decision decision = Decision::Undecided;  // "Restaurer" yes, "Annuler" no
  bool closed = false;                      // Escape, close button or a click beside the card
};

// `copy_label` names the copy in the subtitle ("Copie du {}"). Its buttons are not entered in
// the App's element list: only the person restores a copy.
RestoreAnswer show_restore_dialog(std::string_view copy_label);

}  // namespace calv
