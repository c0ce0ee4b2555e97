/*
 * Settles askpass requests one at a time: the prompt's kind and the secrets found for its session
 * id decide between an immediate reply and a place in the queue. Answering uses secrets up, so
 * order matters.
 */
#include "askpass/askpass_answer.hpp"

namespace calv {

AskpassSecrets AskpassSecrets::make(const SecretString& password, const SecretString& passphrase) {
  AskpassSecrets s;
  if (!password.empty()) s.ssh_password.emplace(password);
  if (!passphrase.empty()) s.ssh_passphrase.emplace(passphrase);
  return s;
}

void askpass_answer(AskpassRequest request, const AskpassHolderLookup& find,
                    std::deque<AskPrompt>& queue) {
  PromptKind kind = classify_prompt(request.prompt);
  AskpassSecrets* holder = find ? find(request.sid) : nullptr;
  if (!holder) {
    (void)request.reply.send(std::nullopt);
    return;
  }
  // With the default of 2 uses, a third passphrase prompt skips this branch and is queued.
  if (kind.kind == PromptKind::Kind::Passphrase && holder->passphrase_uses > 0) {
    // The use is spent even when no passphrase is stored.
    --holder->passphrase_uses;
    if (holder->ssh_passphrase) {
      (void)request.reply.send(std::optional<SecretString>(*holder->ssh_passphrase));
      return;
    }
  } else if (kind.kind == PromptKind::Kind::Password && holder->ssh_password) {
    // A moved-from optional still holds a value, so without the reset the next password prompt
    // would get an emptied-out secret instead of being queued.
    std::optional<SecretString> pw = std::move(holder->ssh_password);
    holder->ssh_password.reset();
    (void)request.reply.send(std::move(pw));
    return;
  }
  queue.push_back(AskPrompt{std::move(request), std::move(kind), SecretString(), false, true});
}

void askpass_answer_all(std::vector<AskpassRequest> requests, const AskpassHolderLookup& find,
                        std::deque<AskPrompt>& queue) {
  for (auto& r : requests) askpass_answer(std::move(r), find, queue);
}

}  // namespace calv
