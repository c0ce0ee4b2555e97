// The HashiCorp Vault client against fake_vault.py: the three login methods with the requests
// each sends (a login token is always revoked, a configured one never), KV version 1 and 2
// reads, SSH certificates signed by real ssh-keygen, errors in French, and the connection test.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/spawn.hpp"
#include "support/closed_port.hpp"
#include "vaults/fake_vault.hpp"
#include "vaults/fetch.hpp"
#include "vaults/hashicorp.hpp"

namespace calv::testing {
namespace {

using nlohmann::json;

// Each test gets a new fake_vault.py, configured in SetUp with the accounts, tokens, secrets and
// signing roles that the cases name. Its files share one temporary folder with the keys, and
// TMPDIR points there too, so the certificates the client writes are removed with the rest. Tests
// compare both what the client returned and the requests the fake logged, since a missing or
// needless revocation shows only in the log.
class HashiCorpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/calv-hvault-XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("TMPDIR", dir.c_str(), 1);
    // The SSH engine's certificate authority.
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "ca", "-f", (dir / "ca").string()});
    // The pair whose public half public_key() hands to the client for signing. Like the
    // authority's key it has an empty passphrase, so ssh-keygen does not stop to ask for one.
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "alice", "-f", (dir / "id_alice").string()});
    // In these braces a list becomes a JSON object when each of its elements is a pair that starts
    // with a string, and an array otherwise. So {"default", "lecture"} stays an array of two
    // policies, while {{"alice", "mot de passe"}} is an object with one member. Keep this in mind
    // when adding entries.
    json config = {
        {"users", {{"userpass", {{"alice", "mot de passe"}}}, {"corp-ldap", {{"bob", "ldap-pw"}}}}},
        {"tokens", {{"s.configured", {"default", "lecture"}}}},
        {"kv2", {{"secret", {{"prod/srv01", {{"username", "admin"}, {"password", "v2-pass"}, {"domain", "CORP"}}},
                             {"numbers", {{"password", 12}, {"pass", "from-pass"}}},
                             {"empty", {{"password", ""}}}}}}},
        {"kv1", {{"kv/old", {{"user", "legacy"}, {"pass", "v1-pass"}, {"domaine", "ANCIEN"}}}}},
        {"ssh", {{"ssh-client-signer", {{"ca", (dir / "ca").string()}, {"roles", {{"dev", "alice"}}}}},
                 {"a/b", {{"ca", (dir / "ca").string()}, {"roles", {{"c", "alice"}}}}}}},
        {"raw", {{"/v1/secret/data/bad-json", {200, "{not json"}}}},
    };
    fake = std::make_unique<FakeVault>(config, dir);
  }
  void TearDown() override {
    // The script is stopped before the folder with its log and the authority's key is deleted.
    fake.reset();
    ::unsetenv("TMPDIR");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // An ASSERT in here returns from run() alone. The caller carries on with the test already marked
  // as failed, so a key that could not be made may cause further failures later in the same test.
  static void run(std::vector<std::string> argv) {
    SpawnOptions o;
    o.argv = std::move(argv);
    o.out = Stdio::null();
    auto c = spawn(o);
    ASSERT_TRUE(c) << c.error();
    auto st = c->wait();
    ASSERT_TRUE(st && st->success());
  }
  // With an empty mount the client uses the method's own name: `userpass` logs in under
  // /v1/auth/userpass. For the `token` method, `secret` is the token itself and no login takes
  // place.
  VaultConn conn(std::string method, std::string user, std::string secret, std::string mount = {}) const {
    VaultConn v;
    v.kind = VaultKind::HashiCorp;
    v.name = "Vault";
    v.url = fake->url();
    v.method = std::move(method);
    v.user = std::move(user);
    v.secret = SecretString(secret);
    v.mount = std::move(mount);
    return v;
  }
  // Returns the file as it stands, final line feed included; the signing test expects the client
  // to send those same bytes.
  std::string public_key() const {
    std::ifstream in(dir / "id_alice.pub");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir;
  std::unique_ptr<FakeVault> fake;
};

TEST_F(HashiCorpClient, LoginMethodsSendTheirRequestsAndRevokeOnlyLoginTokens) {
  struct Case {
    std::string name;
    VaultConn vault;
    std::vector<std::string> requests;
  };
  // Not const, because the address of the first case is changed below. The blanks around `alice`
  // and the blanks and slashes around `/corp-ldap/` must not show in the requests: " /corp-ldap/ "
  // with user bob gives /v1/auth/corp-ldap/login/bob.
  Case cases[] = {
      {"userpass, empty mount", conn("userpass", " alice ", "mot de passe"),
       {"POST /v1/auth/userpass/login/alice", "GET /v1/secret/data/prod/srv01", "POST /v1/auth/token/revoke-self"}},
      {"ldap under /corp-ldap/", conn("ldap", "bob", "ldap-pw", " /corp-ldap/ "),
       {"POST /v1/auth/corp-ldap/login/bob", "GET /v1/secret/data/prod/srv01", "POST /v1/auth/token/revoke-self"}},
      {"configured token", conn("token", "", "s.configured"), {"GET /v1/secret/data/prod/srv01"}},
      {"empty method is a token", conn("", "ignored", "s.configured"), {"GET /v1/secret/data/prod/srv01"}},
  };
  // Slashes and blanks after the address give one slash before v1.
  cases[0].vault.url = fake->url() + "// ";
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->clear();
    // The leading slash and the trailing blank are dropped, so the request is for
    // /v1/secret/data/prod/srv01 with a single slash after v1.
    auto got = fetch_vault_credentials(c.vault, "/secret/data/prod/srv01 ", kDefaultVaultReason, std::nullopt);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->username, "admin");
    EXPECT_EQ(got->password.view(), "v2-pass");
    EXPECT_EQ(got->domain, "CORP");
    EXPECT_TRUE(got->lease.empty());
    EXPECT_EQ(fake->lines(), c.requests);
    // The login's body carries the password; the revocation names the token it ends.
    const auto reqs = fake->requests();
    // Three requests mean login, read and revocation; a single one means that a configured token
    // was used. The read and the revocation must carry the same token, and its `hvs.` prefix sets
    // it apart from the configured `s.configured`.
    if (c.requests.size() == 3) {
      EXPECT_EQ(json::parse(reqs[0].body)["password"], c.vault.secret.view());
      EXPECT_EQ(reqs[2].token, reqs[1].token);
      EXPECT_TRUE(reqs[1].token->starts_with("hvs."));
    } else {
      EXPECT_EQ(reqs[0].token, std::optional<std::string>("s.configured"));
    }
  }
}

TEST_F(HashiCorpClient, SecretMembersAreReadFromBothKvVersions) {
  // The version 1 secret uses the other accepted member names: `user`, `pass` and `domaine`, where
  // prod/srv01 has `username`, `password` and `domain`. The reference is used as the path, so a
  // version 2 secret needs its `data` part written out and this one has none.
  auto v1 = fetch_vault_credentials(conn("token", "", "s.configured"), "kv/old", kDefaultVaultReason, std::nullopt);
  ASSERT_TRUE(v1) << v1.error();
  EXPECT_EQ(v1->username, "legacy");
  EXPECT_EQ(v1->password.view(), "v1-pass");
  EXPECT_EQ(v1->domain, "ANCIEN");
  // A password that is a number is skipped for the next name.
  auto numbers = fetch_vault_credentials(conn("token", "", "s.configured"), "secret/data/numbers", kDefaultVaultReason,
                                         std::nullopt);
  ASSERT_TRUE(numbers) << numbers.error();
  // The secret holds 12 under `password` and a string under `pass`; the number is not turned into
  // text.
  EXPECT_EQ(numbers->password.view(), "from-pass");
  // A secret without a username still succeeds and gives an empty one.
  EXPECT_EQ(numbers->username, "");
}

TEST_F(HashiCorpClient, FailuresAreFrenchSentencesAndStillRevoke) {
  struct Case {
    std::string name;
    VaultConn vault;
    std::string reference;
    std::string error;
    std::vector<std::string> requests;
  };
  const std::string login = "POST /v1/auth/userpass/login/alice", revoke = "POST /v1/auth/token/revoke-self";
  // The request lists show where each failure happens. A refused login yields no token, so there
  // is nothing to revoke. Once a login has succeeded, a revocation follows whatever goes wrong. A
  // malformed SSH reference or a missing public key is noticed only after the login, hence login
  // and revocation with nothing between them, while a blank reference stops before the login.
  const Case cases[] = {
      {"wrong password", conn("userpass", "alice", "faux"), "secret/data/prod/srv01",
       "Connexion au coffre : erreur 400 (invalid username or password)", {login}},
      {"unknown token", conn("token", "", "s.unknown"), "secret/data/prod/srv01",
       "Lecture du secret : erreur 403 (permission denied)", {"GET /v1/secret/data/prod/srv01"}},
      {"missing secret", conn("userpass", "alice", "mot de passe"), "secret/data/nowhere",
       R"(Lecture du secret : erreur 404 ({"errors": []}))", {login, "GET /v1/secret/data/nowhere", revoke}},
      {"empty password member", conn("userpass", "alice", "mot de passe"), "secret/data/empty",
       "Secret trouvé mais sans champ « password »", {login, "GET /v1/secret/data/empty", revoke}},
      {"reply that is not JSON", conn("userpass", "alice", "mot de passe"), "secret/data/bad-json",
       "Secret trouvé mais sans champ « password »", {login, "GET /v1/secret/data/bad-json", revoke}},
      {"SSH reference without a role", conn("userpass", "alice", "mot de passe"), "ssh:dev",
       "Référence SSH : ssh:<montage>/<rôle>", {login, revoke}},
      {"SSH reference without a public key", conn("userpass", "alice", "mot de passe"), "ssh:ssh-client-signer/dev",
       "Certificat SSH : l'entrée doit avoir une clé SSH (sa clé publique .pub à côté)", {login, revoke}},
      {"unknown SSH role", conn("userpass", "alice", "mot de passe"), "ssh:ssh-client-signer/prod",
       "Signature SSH : erreur 400 (Unknown role: prod)", {login, "POST /v1/ssh-client-signer/sign/prod", revoke}},
      {"blank reference", conn("userpass", "alice", "mot de passe"), "  \t", "Aucune référence dans le coffre externe",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->clear();
    // Only the unknown role's case has a public key to sign.
    const std::optional<std::string> key =
        c.reference.ends_with("/prod") ? std::optional<std::string>(public_key()) : std::nullopt;
    // The row that ends in `/dev` gets no key, which is the failure it expects; the row that ends
    // in `/prod` needs one to get as far as the signing request.
    auto got = fetch_vault_credentials(c.vault, c.reference, kDefaultVaultReason, key);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(fake->lines(), c.requests);
  }
}

TEST_F(HashiCorpClient, SshReferenceGivesAPrivateSignedCertificate) {
  // The last part of the path is the role and all before it is the mount, which may contain
  // slashes itself. " /a/b/c/ " is trimmed to a/b/c, so the mount is a/b, the role is c, and the
  // request goes to /v1/a/b/sign/c.
  for (const auto& [reference, path] : {std::pair{"ssh:ssh-client-signer/dev", "/v1/ssh-client-signer/sign/dev"},
                                        std::pair{"ssh: /a/b/c/ ", "/v1/a/b/sign/c"}}) {
    SCOPED_TRACE(reference);
    fake->clear();
    auto got = fetch_vault_credentials(conn("userpass", "alice", "mot de passe"), reference, kDefaultVaultReason, public_key());
    ASSERT_TRUE(got) << got.error();
    // An SSH reference yields a certificate only, so the username and the password are both empty
    // and the result is in the lease.
    EXPECT_EQ(got->username, "");
    EXPECT_TRUE(got->password.empty());
    ASSERT_TRUE(got->lease.cert_file);
    const auto reqs = fake->requests();
    ASSERT_EQ(reqs.size(), 3u);
    // Index 1 lies between the login and the revocation.
    EXPECT_EQ(reqs[1].path, path);
    EXPECT_EQ(json::parse(reqs[1].body)["public_key"], public_key()) << "sent as read, final line feed included";
    // The certificate: in the private folder, mode 0600, and one ssh-keygen reads.
    const std::filesystem::path cert = *got->lease.cert_file;
    // The folder is named after the process id and sits below TMPDIR, which SetUp set to `dir`.
    EXPECT_EQ(cert.parent_path(), dir / fmt::format("zv-{}", ::getpid()));
    EXPECT_EQ(cert.extension(), ".cert");
    struct stat st {};
    ASSERT_EQ(::stat(cert.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // ssh-keygen -L fails on a file that is not a certificate, and run() turns its exit status
    // into a test failure.
    run({"ssh-keygen", "-L", "-f", cert.string()});
    // Releasing the lease deletes the certificate. Until then the file stays on disk, though the
    // login token was already revoked during the fetch.
    release_vault_lease(std::move(got->lease));
    EXPECT_FALSE(std::filesystem::exists(cert));
  }
}

TEST_F(HashiCorpClient, ConnectionTestLooksUpTheToken) {
  struct Case {
    std::string name;
    VaultConn vault;
    std::string outcome;
    bool ok;
    std::vector<std::string> requests;
  };
  // The sentence lists the policies of the token that was looked up, joined with a comma and a
  // blank. A configured token is left alone here too; the one from a login is revoked after the
  // lookup.
  const Case cases[] = {
      {"configured token: one request", conn("token", "", "s.configured"), "Connecté (politiques : default, lecture)",
       true, {"GET /v1/auth/token/lookup-self"}},
      {"userpass: login, lookup, revocation", conn("userpass", "alice", "mot de passe"),
       "Connecté (politiques : default, userpass-users)", true,
       {"POST /v1/auth/userpass/login/alice", "GET /v1/auth/token/lookup-self", "POST /v1/auth/token/revoke-self"}},
      {"refused token", conn("token", "", "s.unknown"), "Vérification du jeton : erreur 403 (permission denied)",
       false, {"GET /v1/auth/token/lookup-self"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->clear();
    auto channel = Channel<Result<std::string>>::unbounded();
    test_vault_connection(c.vault, channel.tx, nullptr);
    // try_recv() returns at once, so the answer must have been sent before test_vault_connection()
    // returned.
    auto got = channel.rx.try_recv();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->has_value(), c.ok);
    // Reading the value of a failed Result, or the error of a successful one, is not allowed. The
    // ASSERT above makes c.ok a valid guide to which of them exists.
    EXPECT_EQ(c.ok ? **got : got->error(), c.outcome);
    EXPECT_EQ(fake->lines(), c.requests);
  }
}

// Uses no fixture, since no server is to answer. With `userpass` the login is the first request,
// so that is where the connection fails.
TEST(HashiCorpUnreachable, TransportFailureIsReported) {
  VaultConn v;
  test::ClosedPort closed;
  v.url = fmt::format("http://127.0.0.1:{}", closed.port());
  v.method = "userpass";
  v.user = "alice";
  v.secret = SecretString("x");
  auto got = fetch_vault_credentials(v, "secret/data/a", kDefaultVaultReason, std::nullopt);
  ASSERT_FALSE(got);
  // Only the start of the sentence is compared; the text after it describes the connection error
  // and is not fixed here.
  EXPECT_TRUE(got.error().starts_with("Serveur injoignable : ")) << got.error();
}

}  // namespace
}  // namespace calv::testing
