// Sessions opened by the App against a real sshd on 127.0.0.1, their ssh prompts answered in
// the window through the person's input path: a password typed in the prompt, a host key
// accepted or refused, a passphrase remembered on the entry that supplies the key, a wrong
// stored passphrase, and a session closed while its prompt waits. This test binary is also
// the askpass program ssh runs (see its main).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/dialogs/sshd_app_fixture.hpp"

namespace calv::testing {
namespace {

using namespace std::chrono_literals;
using calv::test::SshdServer;

constexpr std::uint64_t kServer = 20, kKeyCred = 21, kKeyServer = 22;

class PromptsSshd : public SshdAppFixture {
 protected:
  // An SSH entry for the test server; `known_hosts` and `strict` decide the host-key check,
  // `auth` the way in (password, or the client key).
  static Entry server_entry(std::uint64_t id, const std::string& known_hosts, const std::string& strict,
                            const std::string& auth) {
    return SshdAppFixture::server_entry(
        id, "-o UserKnownHostsFile=" + known_hosts + " -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=" +
                strict + " -o ConnectTimeout=5 -o NumberOfPasswordPrompts=3 -o LogLevel=ERROR " + auth);
  }
  static std::string password_auth() { return "-o PreferredAuthentications=password -o PubkeyAuthentication=no"; }
  static std::string key_auth() {
    return "-o IdentitiesOnly=yes -o IdentityAgent=none -o PreferredAuthentications=publickey "
           "-o PasswordAuthentication=no";
  }

  // A tree with a password entry and a key entry whose key comes from a credential entry.
  static Data ssh_tree(const std::string& known_hosts, const std::string& strict,
                       const std::string& stored_passphrase = {}) {
    Data d = tree();
    d.settings.ssh_client = server.ssh_client();
    d.entries.push_back(server_entry(kServer, known_hosts, strict, password_auth()));
    Entry cred = entry(kKeyCred, EntryKind::Credential, "Clé de test", kCredFolder);
    cred.username = SshdServer::kUser;
    cred.key_file = server.client_key();
    cred.key_passphrase.assign(stored_passphrase);
    d.entries.push_back(cred);
    Entry keyed = server_entry(kKeyServer, known_hosts, strict, key_auth());
    keyed.username.clear();
    keyed.credential_id = kKeyCred;
    d.entries.push_back(keyed);
    d.next_id = 30;
    return d;
  }

  // The prompt dialog of this title is on screen, its field ready.
  bool prompt_shown(std::string_view title) {
    const std::string close = "Fermer " + std::string(title);
    if (!run_until([&] { return count(close) == 1; })) return false;
    settle();
    return true;
  }

  // Once logged in, the remote shell computes something only it can.
  bool logged_in(std::uint64_t entry_id) {
    Session* s = session_of(entry_id);
    // The remote shell's prompt "$ " ends the screen (its trailing space is not kept).
    auto at_prompt = [&] {
      std::string t = screen(s);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\n')) t.pop_back();
      return t.ends_with("$");
    };
    if (!s || !run_until([&] { return at_prompt() || s->ended(); })) return false;
    if (s->ended()) return false;
    s->term()->send_bytes("echo SSH_OK_$((6*7))\r");
    return run_until([&] { return screen(s).find("SSH_OK_42") != std::string::npos || s->ended(); }) &&
           screen(s).find("SSH_OK_42") != std::string::npos;
  }

  void open(std::uint64_t id) { app->open_session(*find(id), true, std::nullopt); }
};

TEST_F(PromptsSshd, PasswordTypedInThePromptOpensTheSession) {
  start_on(ssh_tree(server.known_hosts(), "yes"));
  open(kServer);
  ASSERT_NE(session_of(kServer), nullptr);
  ASSERT_TRUE(prompt_shown("Mot de passe SSH"));
  ui->type_text(SshdServer::kPassword);
  ASSERT_TRUE(ui->click("Valider"));
  EXPECT_TRUE(app->dialogs.ask_prompts.empty());
  EXPECT_TRUE(logged_in(kServer)) << screen(session_of(kServer));
  EXPECT_EQ(prompts_seen, 1u);
}

TEST_F(PromptsSshd, NewHostKeyIsTrustedOrRefused) {
  struct Case {
    const char* button;
    bool opens;
  };
  for (const Case c : {Case{"Faire confiance et se connecter", true}, Case{"Refuser", false}}) {
    SCOPED_TRACE(c.button);
    SetUp();
    const std::string empty = dir.string() + "/known_hosts_vide";
    std::ofstream(empty).close();
    Data d = ssh_tree(empty, "ask");
    for (Entry& e : d.entries)
      if (e.id == kServer) e.password.assign(SshdServer::kPassword);  // the password is stored
    start_on(d);
    open(kServer);
    ASSERT_TRUE(prompt_shown("Serveur inconnu"));
    EXPECT_EQ(count("Réponse"), 0);
    ASSERT_TRUE(ui->click(c.button));
    if (c.opens) {
      EXPECT_TRUE(logged_in(kServer)) << screen(session_of(kServer));
      EXPECT_NE(SshdServer::slurp(empty).find("[127.0.0.1]:" + std::to_string(server.port)), std::string::npos);
      EXPECT_EQ(prompts_seen, 1u) << "the stored password answered the next prompt";
    } else {
      Session* s = session_of(kServer);
      ASSERT_TRUE(run_until([&] { return s->ended(); }));
      EXPECT_TRUE(s->status_label().starts_with("Session terminée")) << s->status_label();
      EXPECT_NE(screen(s).find("Host key verification failed"), std::string::npos) << screen(s);
      EXPECT_EQ(SshdServer::slurp(empty), "");
    }
    TearDown();
  }
}

TEST_F(PromptsSshd, RememberedPassphraseIsGivenAtTheNextOpening) {
  start_on(ssh_tree(server.known_hosts(), "yes"));
  open(kKeyServer);
  ASSERT_TRUE(prompt_shown("Passphrase de la clé SSH"));
  ASSERT_EQ(count("Mémoriser la passphrase", "bouton"), 1);
  ASSERT_TRUE(ui->click("Mémoriser la passphrase"));
  app->dialogs.ask_prompts.front().focus = true;
  settle();
  ui->type_text(SshdServer::kPassphrase);
  ASSERT_TRUE(ui->click("Valider"));
  EXPECT_TRUE(logged_in(kKeyServer)) << screen(session_of(kKeyServer));
  // Kept on the credential entry that holds the key, not on the server entry.
  EXPECT_EQ(find(kKeyCred)->key_passphrase.view(), SshdServer::kPassphrase);
  EXPECT_TRUE(find(kKeyServer)->key_passphrase.empty());
  EXPECT_TRUE(logged("Passphrase de clé SSH mémorisée"));

  // The next opening gets the passphrase from the data: no prompt.
  app->close_session(session_of(kKeyServer)->id);
  ASSERT_EQ(session_of(kKeyServer), nullptr);
  prompts_seen = 0;
  open(kKeyServer);
  EXPECT_TRUE(logged_in(kKeyServer)) << screen(session_of(kKeyServer));
  EXPECT_EQ(prompts_seen, 0u);
}

TEST_F(PromptsSshd, WrongStoredPassphraseIsTriedTwiceThenAsked) {
  start_on(ssh_tree(server.known_hosts(), "yes", "wrong-pp"));
  open(kKeyServer);
  ASSERT_TRUE(prompt_shown("Passphrase de la clé SSH"));
  Session* s = session_of(kKeyServer);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->term()->askpass.passphrase_uses, 0) << "both automatic answers were spent";
  ui->type_text(SshdServer::kPassphrase);
  ASSERT_TRUE(ui->click("Valider"));
  EXPECT_TRUE(logged_in(kKeyServer)) << screen(s);
  EXPECT_EQ(prompts_seen, 1u);
  EXPECT_EQ(find(kKeyCred)->key_passphrase.view(), "wrong-pp") << "remember was off: nothing changed";
}

// Cancelling the password prompt, with its button or Escape, stops ssh: it asked once, its
// askpass run failed, and it never came back with an empty password (one more failed login
// on the server each time).
TEST_F(PromptsSshd, CancellingThePasswordPromptStopsSsh) {
  struct Case {
    const char* how;
    std::function<void(UiDriver&)> cancel;
  };
  const std::vector<Case> cases = {
      {"Annuler", [](UiDriver& ui) { ASSERT_TRUE(ui.click("Annuler")); }},
      {"Escape", [](UiDriver& ui) { ui.press_key(Key::Escape); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    SetUp();
    prompts_seen = 0;
    const std::string exits = dir.string() + "/askpass_exits";
    ::setenv("CALV_TEST_ASKPASS_EXITS", exits.c_str(), 1);
    start_on(ssh_tree(server.known_hosts(), "yes"));
    open(kServer);
    Session* s = session_of(kServer);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(prompt_shown("Mot de passe SSH"));
    c.cancel(*ui);
    EXPECT_TRUE(app->dialogs.ask_prompts.empty());
    ASSERT_TRUE(run_until([&] { return s->ended() || !app->dialogs.ask_prompts.empty(); }));
    EXPECT_TRUE(s->ended()) << "ssh asked again";
    EXPECT_EQ(prompts_seen, 1u);
    // The helper stops ssh before it ends itself, so its exit code may come after the session
    // ended.
    EXPECT_TRUE(run_until([&] { return !SshdServer::slurp(exits).empty(); }));
    EXPECT_EQ(SshdServer::slurp(exits), "1\n") << "one askpass run, which failed";
    ASSERT_TRUE(app->window.status);
    EXPECT_EQ(app->window.status->text, "Connexion annulée : Serveur de test");
    ::unsetenv("CALV_TEST_ASKPASS_EXITS");
    TearDown();
  }
}

TEST_F(PromptsSshd, ClosingTheSessionRemovesItsPromptUnanswered) {
  start_on(ssh_tree(server.known_hosts(), "yes"));
  open(kServer);
  ASSERT_TRUE(prompt_shown("Mot de passe SSH"));
  ui->type_text("pas envoyé");
  app->close_session(session_of(kServer)->id);
  shell->step();
  EXPECT_TRUE(app->dialogs.ask_prompts.empty());
  EXPECT_EQ(count("Fermer Mot de passe SSH"), 0);
  // Nothing more comes: the closed session's ssh is gone.
  for (int i = 0; i < 20; ++i) {
    shell->step();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(app->dialogs.ask_prompts.empty());
}

}  // namespace
}  // namespace calv::testing
