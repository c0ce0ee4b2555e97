// What an ssh or sftp prompt, or the last line of a terminal, asks for, judged from its text.
#pragma once

#include <string>
#include <string_view>

namespace calv {

struct PromptKind {
  enum class Kind { Passphrase, Password, HostKey, Other };
  Kind kind = Kind::Other;
  std::string key_name;  // Passphrase only: the key file named in the prompt, may be empty

  static PromptKind passphrase(std::string key) { return {Kind::Passphrase, std::move(key)}; }
  static PromptKind password() { return {Kind::Password, {}}; }
  static PromptKind host_key() { return {Kind::HostKey, {}}; }
  static PromptKind other() { return {Kind::Other, {}}; }
  friend bool operator==(const PromptKind&, const PromptKind&) = default;
};

PromptKind classify_prompt(std::string_view prompt);

// Whether the text, ignoring case and trailing white space, ends as a password prompt does:
// "password:", "mot de passe:" or "mot de passe :". Both the askpass bridge (through
// classify_prompt) and a terminal's auto-typed password rely on it.
bool is_password_prompt(std::string_view text);

}  // namespace calv
