// State of the master-password dialog: what it holds is secret and goes when the data locks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct MasterPasswordDialog {
  bool open = false;
  SecretString password;  // the new password being typed
  SecretString confirm;
  std::string message;    // shown in the dialog when not empty

  // Closes the dialog and zeroes what was typed into it.
  void wipe_secrets() noexcept {
    open = false;
    password.wipe();
    confirm.wipe();
    message.clear();
  }
};

// The checks of "Appliquer", in their order: the error sentence, or none.
std::optional<std::string> check_master_password(std::string_view password, std::string_view confirm);

struct MasterAnswer {
  std::optional<SecretString> set;  // "Appliquer" with both checks passed
  bool remove = false;              // "Retirer la protection"
  bool closed = false;
};

// The "master" dialog for one frame. `protected_file`: the data file is encrypted; `demo`:
// demonstration data without a file.
MasterAnswer show_master_password_dialog(MasterPasswordDialog& st, bool protected_file, bool demo,
                                         std::vector<UiElement>& elements);

}  // namespace calv
