/*
 * Pins down, as tables of prompt texts, how ssh's questions are sorted into kinds and which texts
 * count as asking for a password. Letter case and trailing white space do not matter, but the
 * wording just before the final colon does.
 */
#include <gtest/gtest.h>

#include "askpass/askpass_prompt.hpp"

using calv::classify_prompt;
using calv::is_password_prompt;
using calv::PromptKind;

TEST(ClassifyPrompt, Table) {
  // A passphrase prompt yields the key path between the quotes, or up to the end if the closing
  // quote is missing; an unquoted key such as id gives an empty path.
  struct Case {
    const char* prompt;
    PromptKind want;
  } cases[] = {
      {"Enter passphrase for key '/home/u/.ssh/id_ed25519': ", PromptKind::passphrase("/home/u/.ssh/id_ed25519")},
      {"Enter passphrase for key id:", PromptKind::passphrase("")},
      {"Enter PASSPHRASE FOR key 'unterminated", PromptKind::passphrase("unterminated")},
      {"Enter passphrase for key '':", PromptKind::passphrase("")},
      {"The authenticity of host '[127.0.0.1]:2222' can't be established.\nAre you sure you want to "
       "continue connecting (yes/no/[fingerprint])? ",
       PromptKind::host_key()},
      {"alice@host's password: ", PromptKind::password()},
      {"Password:\t\n", PromptKind::password()},
      {"PASSWORD:", PromptKind::password()},
      {"Password for alice: ", PromptKind::other()},
      {"Mot de passe : ", PromptKind::password()},
      {"MOT DE PASSE:", PromptKind::password()},
      {"Mot de passe de alice : ", PromptKind::other()},
      {"Enter PIN for 'token': ", PromptKind::other()},
      {"", PromptKind::other()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_prompt(c.prompt), c.want) << c.prompt;
  }
}

// The one judgement shared by the askpass bridge and a terminal's auto-typed password.
TEST(PasswordPrompt, EndsLikeAPasswordPrompt) {
  // The colon is required, and the French form allows at most one space before it: "Mot de passe
  // :" matches, but two spaces do not.
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"Password:", true},
      {"alice@h's password: ", true},
      {"PASSWORD:\t\r\n", true},
      {"Mot de passe:", true},
      {"Mot de passe : ", true},
      {"mot de passe :   ", true},
      {"Passphrase:", false},
      {"Password for alice:", false},
      {"Mot de passe  :", false},
      {"password", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_password_prompt(c.text), c.want) << c.text;
  }
}
