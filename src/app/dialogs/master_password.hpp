// State of the master-password dialog: what it holds is secret and goes when the data locks.
// The dialog itself comes with the dialogs of the window.
#pragma once

#include <string>

#include "base/secret.hpp"

namespace calv {

struct MasterPasswordDialog {
  bool open = false;
  SecretString current;
  SecretString password;
  SecretString confirm;
  std::string message;

  // Closes the dialog and zeroes what was typed into it.
  void wipe_secrets() noexcept {
    open = false;
    current.wipe();
    password.wipe();
    confirm.wipe();
    message.clear();
  }
};

}  // namespace calv
