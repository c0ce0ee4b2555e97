// An ssh or sftp password prompt waiting for the person's answer in the dialog "ask_prompt".
// The dialog and the askpass requests that fill the queue come with the prompts work.
#pragma once

#include <cstdint>
#include <string>

#include "base/secret.hpp"

namespace calv {

struct AskPrompt {
  std::string prompt;
  std::uint64_t asker = 0;
  std::uint8_t kind = 0;  // PromptKind
  SecretString answer;
  bool remember = false;
  bool focus = true;

  void wipe_secrets() noexcept { answer.wipe(); }
};

}  // namespace calv
