// The ssh prompt dialog ("ask_prompt"): a question that ssh or sftp asked through the askpass
// bridge and that the session's stored secrets did not answer. The oldest queued prompt is
// shown; the answer (or no answer) goes back to the waiting ssh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "askpass/askpass_answer.hpp"
#include "base/secret.hpp"
#include "model/data.hpp"
#include "model/entry.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// What the dialog needs besides the prompt.
struct AskPromptView {
  std::string_view session_name;
  std::string_view session_target;
  bool master_protected = false;  // the data file has a master password
  bool can_remember = false;      // a passphrase prompt of a session opened from a stored entry
};

// The person's decision this frame.
struct PromptDecision {
  enum class Kind : std::uint8_t { Undecided, NoAnswer, Answer };
  Kind kind = Kind::Undecided;
  SecretString answer;  // Answer only
  bool closed = false;  // Escape or the close button (the App makes it no answer)
};

// The dialog's title for a kind.
std::string_view ask_prompt_title(const PromptKind& kind);
// The key file's name as the question shows it: the last component of the key name when
// that is a plain name, else the whole key name.
std::string key_display_name(std::string_view key_name);
// Whether the answer field hides what is typed: always for passwords and passphrases; for
// other questions only when they speak of a PIN.
bool ask_prompt_masked(const AskPrompt& prompt);
// Which entry keeps a passphrase typed for a session of this entry: the entry supplying
// its SSH key (itself, its credential entry or an ancestor folder).
std::uint64_t key_owner_id(const Data& data, Entry entry);

// Draws the dialog for `prompt`, editing its answer, remember switch and focus request.
PromptDecision show_ask_prompt(AskPrompt& prompt, const AskPromptView& view, std::vector<UiElement>& elements);

}  // namespace calv
