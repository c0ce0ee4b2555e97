// How the interface answers askpass prompts: from the secrets the asking terminal session
// or SFTP panel keeps, within their limits, or by queueing the prompt for a person.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "askpass/askpass_prompt.hpp"
#include "askpass/askpass_server.hpp"
#include "base/secret.hpp"

namespace calv {

// The secrets a terminal session or SFTP panel keeps for its own prompts.
struct AskpassSecrets {
  std::optional<SecretString> ssh_password;    // answers one password prompt, then forgotten
  std::optional<SecretString> ssh_passphrase;  // answers while passphrase_uses lasts
  std::uint8_t passphrase_uses = 2;            // passphrase prompts it may still answer

  // Keeps each secret only when it is not empty.
  static AskpassSecrets make(const SecretString& password, const SecretString& passphrase);
};

// A prompt waiting for a person (the prompt dialog); `answer` is the text being typed.
struct AskPrompt {
  AskpassRequest request;
  PromptKind kind;
  SecretString answer;
  bool remember = false;  // a passphrase is to be kept in the data (the dialog's switch)
  bool focus = true;      // the answer field takes the keyboard focus at its next drawing
};

// Finds the holder of the secrets for a request's session id: the SFTP panel of the
// session when the SFTP bit is set, else the open terminal session. nullptr when none.
using AskpassHolderLookup = std::function<AskpassSecrets*(std::uint64_t sid)>;

// Answers one request from its holder's secrets, or queues it. A request whose session
// is not open gets no answer at once.
void askpass_answer(AskpassRequest request, const AskpassHolderLookup& find,
                    std::deque<AskPrompt>& queue);

// Answers every request in order.
void askpass_answer_all(std::vector<AskpassRequest> requests, const AskpassHolderLookup& find,
                        std::deque<AskPrompt>& queue);

}  // namespace calv
