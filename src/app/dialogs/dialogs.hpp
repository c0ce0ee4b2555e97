// The dialogs' state, one record per dialog (each in its own file of this folder). Every
// dialog starts closed. Locking calls wipe_secrets, which zeroes what was typed into any of
// them.
#pragma once

#include <deque>

#include "app/dialogs/ask_prompt.hpp"
#include "app/dialogs/master_password.hpp"

namespace calv {

struct DialogsState {
  MasterPasswordDialog master;
  std::deque<AskPrompt> ask_prompts;  // first in, first answered

  void wipe_secrets() noexcept {
    master.wipe_secrets();
    for (AskPrompt& p : ask_prompts) p.wipe_secrets();
  }
};

}  // namespace calv
