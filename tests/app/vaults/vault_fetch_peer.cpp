// Openings of entries bound to a HashiCorp vault, in the headless window against
// fake_vault.py: the opening waits for the fetch thread and resumes in a later frame with the
// vault's credentials; one fetch per entry at a time; failures in the log and status line;
// a signed certificate joins ssh's arguments and goes when the session closes, or at once
// when the data was locked meanwhile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include "base/fd.hpp"
#include "base/spawn.hpp"
#include "vaults/fake_vault.hpp"

namespace calv::testing {
namespace {

using nlohmann::json;

// SetUp() prepares a folder, two ssh keys, the fake vault and a silent port; bound() then ties
// entries to them. A test opens an entry, lets fetched() run frames until no fetch is pending, and
// compares the sessions, the leases, the log, the certificate files and the requests the fake
// received.
struct VaultOpening : DialogsFixture {
  std::filesystem::path work;
  std::unique_ptr<FakeVault> fake;
  // Where "Serveur web" connects: a port that listens and never answers, so its ssh session
  // waits for the server's greeting for as long as the test needs it open.
  UniqueFd silent;
  int silent_port = 0;

  void SetUp() override {
    DialogsFixture::SetUp();
    // A writable array, because mkdtemp replaces the XXXXXX in place. TMPDIR is then set to this
    // folder, so the certificates land in it and each test counts only its own.
    char tmpl[] = "/tmp/calv-vopen-XXXXXX";
    work = ::mkdtemp(tmpl);
    ::setenv("TMPDIR", work.c_str(), 1);
    // Both keys must exist before they are used: the fake is given the path of "ca" to sign with,
    // and bound() makes "id_svc" the key file of the credential entry.
    keygen({"-t", "ed25519", "-N", "", "-C", "ca", "-f", (work / "ca").string()});
    keygen({"-t", "ed25519", "-N", "", "-C", "svc", "-f", (work / "id_svc").string()});
    // These values must agree with bound(): the login alice/pw, and the role "dev" of the signer.
    // A KV version 2 engine is read with "data" after its mount, so "outil" under "secret" has the
    // reference secret/data/outil.
    json config = {
        {"users", {{"userpass", {{"alice", "pw"}}}}},
        {"tokens", {{"s.configured", {"default"}}}},
        {"kv2", {{"secret", {{"outil", {{"username", "depuis-le-coffre"}, {"password", "p@ss"}}},
                             {"sans-nom", {{"password", "p2"}}}}}}},
        {"ssh", {{"ssh-client-signer", {{"ca", (work / "ca").string()}, {"roles", {{"dev", "svc"}}}}}}},
    };
    fake = std::make_unique<FakeVault>(config, work);
    silent = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays zero, so the kernel picks a free one at bind and getsockname reads it back
    // below; parallel runs do not collide.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Nothing ever calls accept: the kernel completes the connection from the backlog, and ssh
    // then waits for a greeting that does not come.
    ASSERT_EQ(::listen(silent.get(), 8), 0);
    ASSERT_EQ(::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&a), &len), 0);
    silent_port = ntohs(a.sin_port);
  }
  // The folder goes last, because the fake and the app both use files in it. The error_code
  // overload keeps a failed removal from throwing.
  void TearDown() override {
    fake.reset();
    DialogsFixture::TearDown();
    silent = UniqueFd();
    ::unsetenv("TMPDIR");
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
  }
  static void keygen(std::vector<std::string> args) {
    SpawnOptions o;
    o.argv = {"ssh-keygen", "-q"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.out = Stdio::null();
    auto c = spawn(o);
    ASSERT_TRUE(c) << c.error();
    auto st = c->wait();
    ASSERT_TRUE(st && st->success());
  }
  // "Outil" takes its credentials from the vault at `reference`; the credential entry of
  // "Serveur web" signs its key with the vault's SSH engine.
  Data bound(std::string reference) {
    Data d = tree();
    VaultConn v;
    v.id = 1;
    v.name = "Vault";
    v.url = fake->url();
    v.method = "userpass";
    v.user = "alice";
    v.secret = SecretString("pw");
    d.settings.vaults.push_back(v);
    // Entries are picked by position in tree(): 3 is "Outil", 5 the credential entry and 6
    // "Serveur web", so a change in the order of tree() must be followed here.
    d.entries[3].vault_id = 1;
    d.entries[3].vault_ref = std::move(reference);
    d.entries[3].username = "propre";
    d.entries[5].vault_id = 1;
    // The "ssh:" prefix asks for a signature instead of a secret, followed by mount and role: this
    // one becomes POST /v1/ssh-client-signer/sign/dev.
    d.entries[5].vault_ref = "ssh:ssh-client-signer/dev";
    d.entries[5].key_file = (work / "id_svc").string();
    d.entries[6].port = static_cast<std::uint16_t>(silent_port);
    return d;
  }
  // True as soon as no fetch is pending, whether it succeeded, failed or never started, so callers
  // must also check an effect.
  bool fetched() {
    return wait_until([&] {
      shell->step();
      return app->sessions.vault_fetching.empty();
    });
  }
  std::vector<std::filesystem::path> certificates() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // The folder is named after this process, since the app runs inside the test. If it does not
    // exist, the error_code overload yields an empty range and the list is empty.
    for (const auto& f : std::filesystem::directory_iterator(work / fmt::format("zv-{}", ::getpid()), ec))
      out.push_back(f.path());
    return out;
  }
};

TEST_F(VaultOpening, TheOpeningResumesWithTheVaultsCredentials) {
  start_on(bound("secret/data/outil"));
  app->open_entry(*find(kPlain));
  // Twice in a row: one fetch.
  app->open_entry(*find(kPlain));
  EXPECT_TRUE(app->sessions.sessions.empty());
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->text, "Outil : identifiants demandés à « Vault »…");
  ASSERT_TRUE(fetched());
  // One more frame, so that the resumed opening has had its turn before the sessions are counted.
  shell->step();
  ASSERT_EQ(app->sessions.sessions.size(), 1u);
  EXPECT_TRUE(logged("Identifiants obtenus de « Vault » : Outil"));
  // The exact list also proves the single fetch: two would have logged six requests. The login
  // token is revoked as soon as the secret has been read.
  EXPECT_EQ(fake->lines(), (std::vector<std::string>{"POST /v1/auth/userpass/login/alice",
                                                      "GET /v1/secret/data/outil",
                                                      "POST /v1/auth/token/revoke-self"}));
  EXPECT_TRUE(app->sessions.vault_leases.empty());
  EXPECT_TRUE(app->sessions.session_leases.empty()) << "a password leaves nothing to give back";
}

TEST_F(VaultOpening, AFailureIsLoggedAndShownAndOpensNothing) {
  start_on(bound("secret/data/nowhere"));
  app->open_entry(*find(kPlain));
  ASSERT_TRUE(fetched());
  shell->step();
  EXPECT_TRUE(app->sessions.sessions.empty());
  // The fake has no "nowhere" and answers 404. The same text, with the answer's body, must end
  // both the log line and the status line.
  const std::string error = R"(Lecture du secret : erreur 404 ({"errors": []}))";
  EXPECT_TRUE(logged("Coffre « Vault » : échec pour Outil — " + error));
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->text, "Outil : " + error);
  EXPECT_EQ(app->window.status->kind, StatusKind::Error);
}

TEST_F(VaultOpening, BlankReferenceFailsWithoutARequest) {
  // Spaces alone count as no reference, and this is noticed before the login, so the fake sees no
  // request at all.
  start_on(bound("   "));
  app->open_entry(*find(kPlain));
  ASSERT_TRUE(fetched());
  shell->step();
  EXPECT_TRUE(logged("Coffre « Vault » : échec pour Outil — Aucune référence dans le coffre externe"));
  EXPECT_TRUE(fake->lines().empty());
}

TEST_F(VaultOpening, ASignedCertificateFollowsTheSessionAndGoesWithIt) {
  start_on(bound("secret/data/outil"));
  app->open_entry(*find(kSsh));
  ASSERT_TRUE(fetched());
  shell->step();
  ASSERT_EQ(app->sessions.sessions.size(), 1u);
  const auto certs = certificates();
  ASSERT_EQ(certs.size(), 1u);
  const Session& s = *app->sessions.sessions[0];
  // ssh learns of the certificate from the session's own entry, and the path there must be that of
  // the file found on disk.
  EXPECT_NE(s.entry.extra_args.find(fmt::format("-o \"CertificateFile={}\"", certs[0].string())), std::string::npos)
      << s.entry.extra_args;
  EXPECT_EQ(app->sessions.session_leases.size(), 1u);
  app->close_session(s.id);
  // No frame runs between the close and this check: close_session itself removes the file.
  EXPECT_TRUE(certificates().empty());
  EXPECT_TRUE(app->sessions.session_leases.empty());
}

TEST_F(VaultOpening, ReconnectingAsksTheVaultAgainAndGivesTheOldCertificateBack) {
  start_on(bound("secret/data/outil"));
  app->open_entry(*find(kSsh));
  ASSERT_TRUE(fetched());
  shell->step();
  ASSERT_EQ(app->sessions.sessions.size(), 1u);
  // Reopening keeps the session and its id, so the id still serves for the lease lookup and the
  // close below.
  const std::uint64_t id = app->sessions.sessions[0]->id;
  const auto first = certificates();
  ASSERT_EQ(first.size(), 1u);

  app->reopen_session(id);
  EXPECT_TRUE(app->sessions.sessions[0]->ended()) << "the old connection closes first";
  EXPECT_TRUE(certificates().empty()) << "its certificate goes with it";
  EXPECT_EQ(app->window.status->text, "Serveur web : identifiants demandés à « Vault »…");
  // A second reconnection while the vault answers starts nothing more.
  app->reopen_session(id);
  ASSERT_TRUE(fetched());
  shell->step();
  ASSERT_EQ(app->sessions.sessions.size(), 1u);
  EXPECT_FALSE(app->sessions.sessions[0]->ended());
  EXPECT_TRUE(logged("Session rouverte : Serveur web"));
  const auto second = certificates();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  ASSERT_EQ(app->sessions.session_leases.count(id), 1u);
  // The lease under this id must name the new file; a stale one would leave the second certificate
  // behind when the session closes.
  EXPECT_EQ(app->sessions.session_leases[id].cert_file, second[0]);
  const auto lines = fake->lines();
  // One signature for the opening and one for the reconnection; the repeated reopen_session adds
  // none.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /v1/ssh-client-signer/sign/dev"), 2);
  app->close_session(id);
  EXPECT_TRUE(certificates().empty());
}

TEST_F(VaultOpening, ExitGivesBackEverySessionsCertificate) {
  start_on(bound("secret/data/outil"));
  app->open_entry(*find(kSsh));
  ASSERT_TRUE(fetched());
  shell->step();
  ASSERT_EQ(certificates().size(), 1u);
  // The session is still open here, so the exit has to give back its certificate without a
  // close_session before it.
  app->on_exit();
  EXPECT_TRUE(certificates().empty());
}

TEST_F(VaultOpening, LockingDuringTheFetchGivesTheCertificateBack) {
  start_on(bound("secret/data/outil"), "maître");
  app->open_entry(*find(kSsh));
  // Locked before any frame has run, so the answer comes back when there is no data left to open
  // the entry from.
  app->lock_vault();
  ASSERT_FALSE(app->doc.data);
  ASSERT_TRUE(fetched());
  shell->step();
  EXPECT_TRUE(app->sessions.sessions.empty());
  EXPECT_TRUE(certificates().empty());
  // The lock does not stop the fetch: its three requests still reach the fake, and the result is
  // dropped when it arrives.
  EXPECT_EQ(fake->lines().size(), 3u) << "signed, then given back here";
}

// Password Safe: the request filed at the opening is checked in when the session closes, or
// at once when the data was locked before the password arrived.
struct PasswordSafeOpening : VaultOpening {
  std::unique_ptr<FakeVault> ps;
  void SetUp() override {
    VaultOpening::SetUp();
    // The key, the run-as user and the account must match bound_ps(), whose reference
    // "srv01/admin" is SystemName/AccountName.
    json config = {{"key", "cle"}, {"runas", "svc"}, {"password", "P@ss"},
                   {"accounts", {{{"SystemName", "srv01"}, {"AccountName", "admin"}, {"SystemId", 1}, {"AccountId", 2}}}}};
    ps = std::make_unique<FakeVault>(config, work, "fake_password_safe.py");
  }
  void TearDown() override {
    // Stopped before the base class, which removes the work folder this fake shares.
    ps.reset();
    VaultOpening::TearDown();
  }
  Data bound_ps() {
    Data d = tree();
    VaultConn v;
    v.id = 2;
    v.kind = VaultKind::BeyondTrust;
    v.name = "PS";
    v.url = ps->url();
    v.secret = SecretString("cle");
    v.user = "svc";
    d.settings.vaults.push_back(v);
    d.entries[3].vault_id = 2;
    d.entries[3].vault_ref = "srv01/admin";
    return d;
  }
  // The condition looks at the fake only and steps no frame, so the check-in has to go out without
  // the app's loop running. 57 is the number of the request in the fake's paths.
  bool checked_in() {
    return wait_until([&] {
      for (const VaultRequest& r : ps->requests())
        if (r.method == "PUT" && r.path.ends_with("/Requests/57/Checkin")) return true;
      return false;
    });
  }
};

TEST_F(PasswordSafeOpening, ClosingTheSessionChecksTheRequestIn) {
  start_on(bound_ps());
  app->open_entry(*find(kPlain));
  ASSERT_TRUE(fetched());
  shell->step();
  ASSERT_EQ(app->sessions.sessions.size(), 1u);
  EXPECT_TRUE(logged("Identifiants obtenus de « PS » : Outil"));
  const auto filed = ps->requests();
  // Guards the index below: the third request is the one that files the access request and carries
  // the reason.
  ASSERT_GE(filed.size(), 3u);
  EXPECT_NE(filed[2].body.find(R"("Reason":"Connexion depuis Calvanesse")"), std::string::npos) << filed[2].body;
  app->close_session(app->sessions.sessions[0]->id);
  EXPECT_TRUE(checked_in());
}

TEST_F(PasswordSafeOpening, LockingDuringTheFetchChecksInAndOpensNothing) {
  start_on(bound_ps(), "maître");
  app->open_entry(*find(kPlain));
  app->lock_vault();
  ASSERT_TRUE(fetched());
  shell->step();
  EXPECT_TRUE(app->sessions.sessions.empty());
  // No session was ever created, so no close can trigger this check-in; it has to come from
  // handling the late answer.
  EXPECT_TRUE(checked_in());
}

}  // namespace
}  // namespace calv::testing
