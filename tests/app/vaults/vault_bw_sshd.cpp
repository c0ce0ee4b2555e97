// An SSH entry whose password comes from a Bitwarden vault, against a real sshd: the fake
// `bw` (tests/vaults/fake_bw.py, first on the test's PATH) gives the password, the opening
// resumes in a later frame and logs in with it (never with the entry's own). Reconnecting the
// session asks the vault again; locking the application drops the Bitwarden session key, so
// the next opening unlocks the vault again.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dialogs/sshd_app_fixture.hpp"
#include "vaults/bitwarden.hpp"
#include "vaults/fake_bw.hpp"

namespace calv::testing {
namespace {

using calv::test::SshdServer;
namespace fs = std::filesystem;

constexpr std::uint64_t kBwServer = 41;
constexpr const char* kMaster = "maitre-de-l-app";

class VaultBwSshd : public SshdAppFixture {
 protected:
  void SetUp() override {
    SshdAppFixture::SetUp();
    if (IsSkipped()) return;
    fake = std::make_unique<FakeBw>(fs::path(CALV_TEST_DATA) / ".." / "vaults" / "fake_bw.py");
    nlohmann::json vault = {
        {"client_id", "user.42"},
        {"client_secret", "secret-42"},
        {"master", "maitre-bw"},
        {"items",
         {{{"id", "a1"}, {"name", "serveur-test"},
           {"login", {{"username", SshdServer::kUser}, {"password", SshdServer::kPassword}}}}}}};
    fake->write_vault(vault);
    wipe_bitwarden_sessions();
  }
  void TearDown() override {
    SshdAppFixture::TearDown();
    wipe_bitwarden_sessions();
    fake.reset();
  }
  // The commands the fake ran since the last call, without their arguments.
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    for (const BwRun& r : fake->runs()) out.push_back(r.args.empty() ? "" : r.args.front());
    fake->forget_runs();
    return out;
  }
  // Until the remote shell of `s` computes.
  void expect_shell(Session* s, const std::string& mark) {
    ASSERT_TRUE(run_until([&] { return s->status_label() == "Active" || s->ended(); })) << screen(s);
    ASSERT_FALSE(s->ended()) << screen(s);
    s->term()->send_bytes("echo " + mark + "_$((6*7))\r");
    EXPECT_TRUE(run_until([&] { return screen(s).find(mark + "_42") != std::string::npos || s->ended(); }));
    EXPECT_NE(screen(s).find(mark + "_42"), std::string::npos) << screen(s);
  }
  std::string status_text() const { return app->window.status ? app->window.status->text : std::string(); }

  std::unique_ptr<FakeBw> fake;
};

TEST_F(VaultBwSshd, ThePasswordFromBitwardenOpensReopensAndIsAskedAgainAfterTheLock) {
  Data d = tree();
  d.settings.ssh_client = server.ssh_client();
  VaultConn v;
  v.id = 3;
  v.kind = VaultKind::Bitwarden;
  v.name = "Coffre BW";
  v.user = "user.42";
  v.secret = SecretString("secret-42");
  v.password = SecretString("maitre-bw");
  d.settings.vaults.push_back(v);
  Entry e = server_entry(kBwServer, server.password_login_options());
  e.username = "quelqu-un-d-autre";
  e.password = SecretString("pas-le-bon");
  e.vault_id = 3;
  e.vault_ref = "serveur-test";
  d.entries.push_back(e);
  d.next_id = 50;
  start_on(d, std::string(kMaster));

  app->open_session(*find(kBwServer), true, std::nullopt);
  EXPECT_EQ(session_of(kBwServer), nullptr) << "the opening waits for the vault";
  EXPECT_EQ(status_text(), "Serveur de test : identifiants demandés à « Coffre BW »…");
  ASSERT_TRUE(run_until([&] { return session_of(kBwServer) != nullptr; })) << status_text();
  EXPECT_EQ(commands(), (std::vector<std::string>{"status", "login", "unlock", "sync", "get"}));
  EXPECT_TRUE(logged("Identifiants obtenus de « Coffre BW » : Serveur de test"));
  Session* s = session_of(kBwServer);
  expect_shell(s, "BW_OK");
  EXPECT_EQ(prompts_seen, 0u) << "the vault's password answered ssh";
  // The state folder lies beside the data file.
  EXPECT_TRUE(fs::is_directory(data_file().parent_path() / "bitwarden" / "3"));

  // Reconnecting asks the vault again (the key is still cached) and logs in again.
  const std::uint64_t id = s->id;
  app->reopen_session(id);
  EXPECT_TRUE(s->ended()) << "the old connection closes first";
  ASSERT_TRUE(run_until([&] { return !s->ended(); })) << status_text();
  EXPECT_EQ(commands(), (std::vector<std::string>{"sync", "get"}));
  EXPECT_EQ(session_of(kBwServer), s);
  EXPECT_TRUE(logged("Session rouverte : Serveur de test"));
  expect_shell(s, "REOPEN");
  app->close_session(id);

  // The lock drops the Bitwarden key: the next opening unlocks the vault again.
  app->lock_vault();
  ASSERT_FALSE(app->doc.data);
  auto opened = app->doc.store.unlock(kMaster);
  ASSERT_TRUE(opened.has_value());
  app->doc.data = std::move(*opened);
  app->open_session(*find(kBwServer), true, std::nullopt);
  ASSERT_TRUE(run_until([&] { return session_of(kBwServer) != nullptr; })) << status_text();
  EXPECT_EQ(commands(), (std::vector<std::string>{"status", "unlock", "sync", "get"}));
  expect_shell(session_of(kBwServer), "AFTER_LOCK");
}

}  // namespace
}  // namespace calv::testing
