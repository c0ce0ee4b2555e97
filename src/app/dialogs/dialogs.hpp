// The dialogs' state, one record per dialog (each in its own file of this folder). Every
// dialog starts closed. Locking calls wipe_secrets, which zeroes what was typed into any of
// them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include <optional>

#include "app/creds/assign_dialog.hpp"
#include "app/dialogs/access_gate.hpp"
#include "askpass/askpass_answer.hpp"
#include "app/dialogs/cred_prompt.hpp"
#include "app/dialogs/entry_editor_state.hpp"
#include "app/dialogs/ext_import.hpp"
#include "app/dialogs/type_text.hpp"
#include "app/dialogs/info_dialogs.hpp"
#include "app/dialogs/master_password.hpp"
#include "app/dialogs/password_generator.hpp"
#include "app/dialogs/rustdesk_login.hpp"
#include "app/dialogs/vault_edit.hpp"

namespace calv {

struct DialogsState {
  MasterPasswordDialog master;
  std::deque<AskPrompt> ask_prompts;  // first in, first answered
  AccessGateState gate;
  std::optional<CredPrompt> cred_prompt;
  EntryEditorState editor;
  TypeTextState type_text;
  bool show_sort_all = false;  // the "sort all" confirmation is open
  std::optional<RustdeskLogin> rustdesk_login;
  bool show_generator = false;
  GeneratorState generator;  // its options and password live for the whole run
  bool show_shortcuts = false;
  bool show_about = false;
  bool show_ai_help = false;
  std::deque<PendingAiClient> pending_ai_clients;  // oldest first; "ai_hello" asks for the first
  ExtImportState ext_import;
  VaultEditState vault;  // "Coffre externe"
  std::optional<AssignDialog> assign;  // "Attribuer des identifiants"

  void wipe_secrets() noexcept {
    master.wipe_secrets();
    for (AskPrompt& p : ask_prompts) p.answer.wipe();  // the prompts themselves wait
    gate.wipe_secrets();
    if (cred_prompt) cred_prompt->wipe_secrets();
    editor.wipe_secrets();
    type_text.wipe_secrets();
    vault.wipe_secrets();
    if (assign) assign->wipe_secrets();  // the rest of its form comes back after unlocking
  }
};

}  // namespace calv
