// A long password typed key by key into every password field of the window: the text arrives
// whole and the field's buffer grows with it, not ahead of it (a buffer that doubled on every
// key took gigabytes within thirty keys and ended in ImGui's size assertion).
#include <gtest/gtest.h>

#include <functional>

#include "app/dialogs/access_gate.hpp"
#include "app/dialogs/dialogs_fixture.hpp"
#include "model/helpers.hpp"

namespace calv::testing {
namespace {

using LongSecret = DialogsFixture;

// 200 characters, accents included (two bytes each), typed one per frame as keys come.
std::string long_password() {
  std::string s;
  for (int i = 0; s.size() < 200; ++i) s += (i % 10 == 9) ? "é" : std::string(1, static_cast<char>('a' + i % 26));
  return s;
}

// Types `text` one character per frame into the field that has the keyboard and checks after
// every key that `secret` holds what was typed so far within a small multiple of its length.
void type_checking(UiDriver& ui, const std::string& text, const SecretString& secret) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t len = (static_cast<unsigned char>(text[at]) & 0x80) ? 2 : 1;
    ui.type_text(text.substr(at, len));
    at += len;
    ASSERT_EQ(secret.view(), std::string_view(text).substr(0, at));
    ASSERT_LE(secret.capacity(), std::max<std::size_t>(64, 4 * secret.size())) << "after " << at << " bytes";
  }
}

TEST_F(LongSecret, EveryPasswordFieldTakesTwoHundredCharacters) {
  const std::string typed = long_password();
  const std::string master = "cheval agrafe pile";
  struct Case {
    const char* name;
    // Opens the field with the keyboard in it and returns the secret it edits.
    std::function<const SecretString&(LongSecret&)> open;
  };
  const Case cases[] = {
      {"lock screen",
       [&](LongSecret& t) -> const SecretString& {
         t.write_encrypted(tree(), master);
         t.start();
         t.ui = t.app_driver();
         t.settle();
         return t.app->doc.lock_password;
       }},
      {"master password, first field",
       [&](LongSecret& t) -> const SecretString& {
         t.start_on(tree());
         t.app->dialogs.master.open = true;
         t.settle();
         return t.app->dialogs.master.password;
       }},
      {"master password, confirmation",
       [&](LongSecret& t) -> const SecretString& {
         t.start_on(tree());
         t.app->dialogs.master.open = true;
         t.settle();
         t.next_field();
         return t.app->dialogs.master.confirm;
       }},
      {"access gate",
       [&](LongSecret& t) -> const SecretString& {
         t.start_on(tree(), master);
         const Entry* e = t.find(kCritical);
         EXPECT_TRUE(queue_gate_request(
             t.app->dialogs.gate,
             GateRequest{*e, std::nullopt, true, false, effective_sensitivity(*t.app->doc.data, kCritical)}));
         t.settle();
         t.next_field();
         return t.app->dialogs.gate.gate_password;
       }},
      {"entry editor",
       [&](LongSecret& t) -> const SecretString& {
         t.start_on(tree());
         t.app->dispatch(act::NewEntry{std::nullopt, EntryKind::Rdp});
         t.settle();
         EXPECT_TRUE(t.ui->click("Mot de passe"));
         return t.app->dialogs.editor.editor->password;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.reset();
    app = nullptr;
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    const SecretString& secret = c.open(*this);
    ASSERT_TRUE(secret.empty());
    type_checking(*ui, typed, secret);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(secret.view(), typed);
  }
}

}  // namespace
}  // namespace calv::testing
