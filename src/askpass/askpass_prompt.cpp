/*
 * Sorts prompt text by looking for fixed phrases in a lower-case copy, the first match winning:
 * passphrase, host key, password, then other. The password test can also be called alone, so it
 * lowers its input itself.
 */
#include "askpass/askpass_prompt.hpp"

#include <cctype>

namespace calv {

namespace {

std::string ascii_lower(std::string_view text) {
  // Only ASCII letters matter for the markers looked for; other bytes pass unchanged.
  std::string out(text);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') c = static_cast<char>(u - 'A' + 'a');
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

PromptKind classify_prompt(std::string_view prompt) {
  std::string lower = ascii_lower(prompt);
  if (lower.find("passphrase for") != std::string::npos) {
    std::string key;
    auto open = prompt.find('\'');
    if (open != std::string_view::npos) {
      auto close = prompt.find('\'', open + 1);
      // Cut from the original text, since lowering would spoil a case-sensitive path: "passphrase
      // for key '/k/Id':" gives /k/Id. Without a closing quote the rest of the prompt is taken.
      key = std::string(prompt.substr(open + 1, close == std::string_view::npos
                                                     ? std::string_view::npos
                                                     : close - open - 1));
    }
    return PromptKind::passphrase(std::move(key));
  }
  // The bracket is left open so that both (yes/no) and (yes/no/[fingerprint]) match.
  if (lower.find("(yes/no") != std::string::npos) return PromptKind::host_key();
  if (is_password_prompt(lower)) return PromptKind::password();
  return PromptKind::other();
}

bool is_password_prompt(std::string_view text) {
  std::string lower = ascii_lower(text);
  std::string_view trimmed = lower;
  // The cast matters: isspace is undefined for the negative values a plain char can hold.
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) {
    trimmed.remove_suffix(1);
  }
  return ends_with(trimmed, "password:") || ends_with(trimmed, "mot de passe:") ||
         ends_with(trimmed, "mot de passe :");
}

}  // namespace calv
