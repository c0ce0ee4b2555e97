// An SSH entry whose certificate comes from the vault, against a real sshd that trusts the
// vault's certificate authority: fake_vault.py signs the entry's public key with real
// ssh-keygen, the opening resumes in a later frame with the certificate among ssh's options,
// the remote shell answers, and closing the session removes the certificate. This test
// binary is also the askpass program ssh runs (see its main).
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/dialogs/sshd_app_fixture.hpp"
#include "vaults/fake_vault.hpp"

namespace calv::testing {
namespace {

using calv::test::SshdServer;

constexpr std::uint64_t kVaultServer = 40;

class VaultSshd : public SshdAppFixture {
 protected:
  void TearDown() override {
    fake.reset();
    SshdAppFixture::TearDown();
    std::error_code ec;
    if (!work.empty()) std::filesystem::remove_all(work, ec);
  }
  std::filesystem::path work;
  std::unique_ptr<FakeVault> fake;
};

TEST_F(VaultSshd, TheVaultsCertificateOpensTheSession) {
  char tmpl[] = "/tmp/calv-vsshd-XXXXXX";
  work = ::mkdtemp(tmpl);
  // The certificate goes to the process's private folder under /tmp: the known-hosts file of
  // the entry must stay under the temporary folder the program checks it against.
  ASSERT_EQ(SshdServer::sh("ssh-keygen -q -t ed25519 -N '' -C vault -f " + (work / "id_vault").string()), 0);
  fake = std::make_unique<FakeVault>(
      nlohmann::json{{"tokens", {{"s.jeton", {"ssh"}}}},
                     {"ssh", {{"ssh-client-signer", {{"ca", server.user_ca()}, {"roles", {{"dev", SshdServer::kUser}}}}}}}},
      work);

  Data d = tree();
  d.settings.ssh_client = server.ssh_client();
  VaultConn v;
  v.id = 1;
  v.name = "Vault";
  v.url = fake->url();
  v.method = "token";
  v.secret = SecretString("s.jeton");
  d.settings.vaults.push_back(v);
  Entry e = server_entry(kVaultServer, "-o UserKnownHostsFile=" + server.known_hosts() +
                                           " -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes"
                                           " -o ConnectTimeout=5 -o LogLevel=ERROR -o IdentitiesOnly=yes"
                                           " -o IdentityAgent=none -o PreferredAuthentications=publickey"
                                           " -o PasswordAuthentication=no");
  e.key_file = (work / "id_vault").string();
  e.vault_id = 1;
  e.vault_ref = "ssh:ssh-client-signer/dev";
  d.entries.push_back(e);
  d.next_id = 50;
  start_on(d);

  app->open_session(*find(kVaultServer), true, std::nullopt);
  EXPECT_EQ(session_of(kVaultServer), nullptr) << "the opening waits for the vault";
  ASSERT_TRUE(run_until([&] { return session_of(kVaultServer) != nullptr; }))
      << (app->window.status ? app->window.status->text : std::string());
  EXPECT_EQ(fake->lines(), std::vector<std::string>{"POST /v1/ssh-client-signer/sign/dev"});
  Session* s = session_of(kVaultServer);
  const std::size_t at = s->entry.extra_args.find("CertificateFile=");
  ASSERT_NE(at, std::string::npos) << s->entry.extra_args;
  const std::filesystem::path cert = s->entry.extra_args.substr(at + 16, s->entry.extra_args.size() - at - 17);
  EXPECT_TRUE(std::filesystem::exists(cert)) << cert;

  // Logged in by the certificate alone: no prompt, the remote shell computes.
  auto at_prompt = [&] {
    std::string t = screen(s);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\n')) t.pop_back();
    return t.ends_with("$") || s->ended();
  };
  ASSERT_TRUE(run_until(at_prompt)) << screen(s);
  ASSERT_FALSE(s->ended()) << screen(s);
  s->term()->send_bytes("echo VAULT_OK_$((6*7))\r");
  EXPECT_TRUE(run_until([&] { return screen(s).find("VAULT_OK_42") != std::string::npos; })) << screen(s);
  EXPECT_TRUE(app->dialogs.ask_prompts.empty());

  app->close_session(s->id);
  EXPECT_FALSE(std::filesystem::exists(cert));
}

}  // namespace
}  // namespace calv::testing
