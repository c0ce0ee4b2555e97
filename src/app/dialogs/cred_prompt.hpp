// The credential prompt ("cred_prompt"): an opening that lacks a password waits for the
// person to type the credentials, with the choice of where to remember them. Set up by the
// opening of sessions (App::ask_credentials); answered by the App right after it is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "model/entry.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// Where the typed credentials are remembered.
enum class MemoriseChoice : std::uint8_t {
  NotRemembered = 0,  // "Ne pas mémoriser (cette fois seulement)"
  ThisSession = 1,    // "Pour cette session uniquement"
  Folder = 2,         // the folder's sessions
  Default = 3,        // "Pour toutes les sessions (identifiants par défaut)"
};

struct CredPrompt {
  Entry entry;
  MemoriseChoice memorise = MemoriseChoice::NotRemembered;
  std::uint64_t folder = 0;  // with MemoriseChoice::Folder for a folder opening
  std::string username;
  std::string domain;
  SecretString password;
  std::vector<Entry> further;  // opened with the same answer
  bool stored = true;
  bool focus = true;

  // Zeroes the typed password and the secrets of the waiting entries; the rest of the form
  // stays.
  void wipe_secrets() noexcept {
    password.wipe();
    entry.password.wipe();
    entry.key_passphrase.wipe();
    for (Entry& e : further) {
      e.password.wipe();
      e.key_passphrase.wipe();
    }
  }
};

// The folder offered for remembering (choice 2), found by the App: its id and name.
struct CredFolderOffer {
  std::uint64_t id = 0;
  std::string name;
};

// What the person did this frame.
struct CredPromptAnswer {
  bool connect = false;  // "Se connecter", or Enter in the password field
  bool cancel = false;   // "Annuler"
  bool closed = false;   // Escape or the close button
};

// The user name once trimmed is not empty: "Se connecter" is enabled.
bool cred_prompt_can_connect(const CredPrompt& prompt);

// Draws the dialog, editing the form and the remember choice in place.
CredPromptAnswer show_cred_prompt(CredPrompt& prompt, const std::optional<CredFolderOffer>& folder,
                                  std::vector<UiElement>& elements);

}  // namespace calv
