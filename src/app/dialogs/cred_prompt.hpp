// The credential prompt ("cred_prompt"): an opening that lacks a password waits for the
// person to type the credentials, with the choice of where to remember them. Set up by the
// opening of sessions; drawn and answered with the prompts work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "model/entry.hpp"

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

}  // namespace calv
