// The Password Safe client against fake_password_safe.py: the sign-in header, the account
// lookup with its encoded names, the access request with its reason and duration, the
// released password, the check-in, and the sign-out (with the cookie jar removed) on every
// path after a sign-in, failures included.
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/run_output.hpp"
#include "support/closed_port.hpp"
#include "vaults/fake_vault.hpp"
#include "vaults/fetch.hpp"
#include "vaults/password_safe.hpp"

namespace calv::testing {
namespace {

using nlohmann::json;

// Drives the client against a fake server process and compares its call log. The fixture tests
// start the server with serve(), build a connection with conn(), then fetch, release or test it;
// paths() gives the calls recorded and jars() the cookie files left. A successful fetch hands out
// a lease, and releasing it starts a check-in with a sign-in of its own, so a test waits with
// await_check_ins before it reads the log. The exit test needs no fixture: it runs a child program
// and judges its exit status.
const std::string kBase = "/BeyondTrust/api/public/v3/";

// TMPDIR points at a fresh folder for each test, so the jars counted there are those of that test
// alone. It must be set before the client is first called.
class PasswordSafeClient : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/calv-pws-XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  void TearDown() override {
    // The server was given this folder, so it goes first and the folder after it.
    fake.reset();
    ::unsetenv("TMPDIR");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void serve(json extra = json::object()) {
    // The names are picked for the encoding: one system has a space, one account a slash. Account
    // 99 is also in the pending list, which the approval case relies on.
    json config = {
        {"key", "cle-app"},
        {"runas", "svc-calv"},
        {"pwd", "mdp"},
        {"password", "P@ss-du-jour"},
        {"accounts",
         {{{"SystemName", "srv 01"}, {"AccountName", "admin"}, {"SystemId", 12}, {"AccountId", 34},
           {"DomainName", "CORP"}},
          {{"SystemName", "srv01"}, {"AccountName", "domain/admin"}, {"SystemId", 5}, {"AccountId", 6}},
          {{"SystemName", "srv01"}, {"AccountName", "attente"}, {"SystemId", 5}, {"AccountId", 99}}}},
        {"pending", {99}},
    };
    // Replaces the whole value of a key and merges nothing: an extra "accounts" would drop the
    // three above.
    for (auto& [k, v] : extra.items()) config[k] = v;
    fake = std::make_unique<FakeVault>(config, dir, "fake_password_safe.py");
  }
  VaultConn conn(std::string url_suffix = "") const {
    VaultConn v;
    v.kind = VaultKind::BeyondTrust;
    v.name = "PS";
    // The spaces here and around the secret must be trimmed by the client; the paths and the
    // sign-in header are compared without them.
    v.url = " " + fake->url() + url_suffix + " ";
    v.secret = SecretString(" cle-app ");
    v.user = "svc-calv";
    v.password = SecretString("mdp");
    // 0 asks for the default duration, seen as 60 in the access request.
    v.minutes = 0;
    return v;
  }
  // Paths asked for, without the API base.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const VaultRequest& r : fake->requests()) {
      // A path outside the API base is kept whole, so a wrong address shows up in the comparison.
      std::string p = r.path.starts_with(kBase) ? r.path.substr(kBase.size()) : r.path;
      out.push_back(r.method + " " + p);
    }
    return out;
  }
  std::size_t jars() const {
    std::size_t n = 0;
    std::error_code ec;
    // If the folder was never made, the error_code overload gives an end iterator and the count is
    // 0.
    for (const auto& f : std::filesystem::directory_iterator(dir / fmt::format("zv-{}", ::getpid()), ec))
      n += f.path().extension() == ".jar";
    return n;
  }

  std::filesystem::path dir;
  // Null until serve() has run; conn() and paths() use it without a check.
  std::unique_ptr<FakeVault> fake;
};

TEST(PasswordSafeText, AddressesHeadersNamesAndDurations) {
  // An address that already holds the API path does not get it twice; the bare one below loses its
  // spaces and final slashes and gains the path.
  EXPECT_EQ(password_safe_url("https://ps.exemple.fr/BeyondTrust/api/public/v3/", "Auth/SignAppin"),
            "https://ps.exemple.fr/BeyondTrust/api/public/v3/Auth/SignAppin");
  EXPECT_EQ(password_safe_url(" https://ps.exemple.fr// ", "Auth/SignAppin"),
            "https://ps.exemple.fr/BeyondTrust/api/public/v3/Auth/SignAppin");
  VaultConn v;
  v.secret = SecretString(" k ");
  v.user = " u ";
  // Without a password the pwd part is left out. With one it stands in brackets, its inner space
  // kept.
  EXPECT_EQ(password_safe_auth_header(v).view(), "Authorization: PS-Auth key=k; runas=u;");
  v.password = SecretString("p w");
  EXPECT_EQ(password_safe_auth_header(v).view(), "Authorization: PS-Auth key=k; runas=u; pwd=[p w];");
  EXPECT_EQ(percent_encode("srv 01"), "srv%2001");
  EXPECT_EQ(percent_encode("domain/admin"), "domain%2Fadmin");
  // "é" is two bytes in UTF-8, C3 and A9, and each is encoded; letters, digits and "-._~" pass
  // unchanged.
  EXPECT_EQ(percent_encode("A-z.0_~é"), "A-z.0_~%C3%A9");
  EXPECT_EQ(password_safe_minutes(0), 60u);
  EXPECT_EQ(password_safe_minutes(30), 30u);
  // The ceiling is seven days: 7 x 24 x 60 = 10080 minutes.
  EXPECT_EQ(password_safe_minutes(20000), 10080u);
  // The released password may come as a bare string or in an object's Password field; a number
  // there gives nothing.
  EXPECT_EQ(password_safe_password(json("x")), std::optional<std::string>("x"));
  EXPECT_EQ(password_safe_password(json{{"Password", "x"}}), std::optional<std::string>("x"));
  EXPECT_EQ(password_safe_password(json{{"Password", 3}}), std::nullopt);
}

TEST_F(PasswordSafeClient, FetchFilesARequestAndTheCheckInReturnsIt) {
  serve();
  // The spaces around each half of the reference go, while the one inside "srv 01" stays and is
  // sent as %20.
  auto got = fetch_vault_credentials(conn(), " srv 01 / admin ", "Ticket 42", std::nullopt);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->username, "admin");
  EXPECT_EQ(got->domain, "CORP");
  EXPECT_EQ(got->password.view(), "P@ss-du-jour");
  ASSERT_TRUE(got->lease.request);
  EXPECT_EQ(got->lease.request->id, 57u);
  EXPECT_EQ(paths(), (std::vector<std::string>{"POST Auth/SignAppin",
                                                "GET ManagedAccounts?systemName=srv%2001&accountName=admin",
                                                "POST Requests", "GET Credentials/57", "POST Auth/Signout"}));
  const auto reqs = fake->requests();
  EXPECT_EQ(reqs[0].auth, std::optional<std::string>("PS-Auth key=cle-app; runas=svc-calv; pwd=[mdp];"));
  for (std::size_t i = 1; i < reqs.size(); ++i) {
    EXPECT_FALSE(reqs[i].auth) << "only the sign-in carries the key";
    EXPECT_TRUE(reqs[i].cookie && reqs[i].cookie->starts_with("ASP.NET_SessionId=")) << reqs[i].path;
  }
  // The ids 34 and 12 come from the account lookup. The text can be compared as it is because the
  // keys are in alphabetical order, the order of nlohmann::json's default objects.
  EXPECT_EQ(reqs[2].body,
            R"({"AccessType":"View","AccountID":34,"DurationMinutes":60,"Reason":"Ticket 42","SystemID":12})");
  EXPECT_EQ(jars(), 0u) << "the sign-out removes the cookie jar";

  // Empties the log so that the next paths() holds the check-in alone.
  fake->clear();
  auto handle = release_vault_lease(std::move(got->lease));
  ASSERT_TRUE(handle);
  // The check-in runs in the background; the log is complete only once it is done.
  await_check_ins({*handle}, std::chrono::seconds(60));
  EXPECT_TRUE(handle->done->load());
  // The fetch has already signed out, so the check-in opens and closes a session of its own.
  EXPECT_EQ(paths(), (std::vector<std::string>{"POST Auth/SignAppin", "PUT Requests/57/Checkin", "POST Auth/Signout"}));
  EXPECT_EQ(fake->requests()[1].body, R"({"Reason":"Session terminée"})");
  EXPECT_EQ(jars(), 0u);
}

TEST_F(PasswordSafeClient, FailuresSignOutAndSayWhy) {
  serve();
  struct Case {
    std::string name;
    std::string reference;
    std::string error;
    std::vector<std::string> paths;
    // Comes last with a default so that only the wrong-password case has to give one.
    std::string password = "mdp";
  };
  // A reference without a slash is refused before any call, hence its empty list. A failed sign-in
  // is still followed by a sign-out.
  const Case cases[] = {
      {"wrong run-as password", "srv 01/admin", R"(Connexion à Password Safe : erreur 401 ("User not authenticated"))",
       {"POST Auth/SignAppin", "POST Auth/Signout"}, "faux"},
      {"no slash", "srv01", "Référence BeyondTrust : système/compte", {}},
      {"unknown account", "srv01/personne",
       R"(ManagedAccounts?systemName=srv01&accountName=personne : erreur 404 ("Managed Account not found"))",
       {"POST Auth/SignAppin", "GET ManagedAccounts?systemName=srv01&accountName=personne", "POST Auth/Signout"}},
      {"pending approval", "srv01/attente",
       "Demande n° 57 enregistrée, en attente d'approbation ou refusée (Credentials : erreur 403 (\"Request is "
       "pending approval\"))",
       {"POST Auth/SignAppin", "GET ManagedAccounts?systemName=srv01&accountName=attente", "POST Requests",
        "GET Credentials/57", "POST Auth/Signout"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One server serves all the cases, so the calls of the case before have to go.
    fake->clear();
    VaultConn v = conn();
    v.password = SecretString(c.password);
    auto got = fetch_vault_credentials(v, c.reference, kDefaultVaultReason, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(paths(), c.paths);
    EXPECT_EQ(jars(), 0u);
  }
}

TEST_F(PasswordSafeClient, AccountAndRequestRepliesOfEveryShape) {
  struct Case {
    std::string name;
    json request_reply;
    std::optional<std::string> error;
  };
  // The request number is taken bare or from RequestID; the text "57" is not accepted as a number.
  const Case cases[] = {
      {"number", 57, std::nullopt},
      {"object with RequestID", json{{"RequestID", 57}}, std::nullopt},
      {"text", "57", "Demande d'accès refusée"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve({{"request_reply", c.request_reply}});
    // The reference is cut at its first slash: system "srv01", account "domain/admin". The address
    // carries the API base already.
    auto got = fetch_vault_credentials(conn("/BeyondTrust/api/public/v3/"), "srv01/domain/admin", "r", std::nullopt);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
    } else {
      // Request 57 was never filed on this server: its password is not released.
      ASSERT_FALSE(got);
      // The number in the sentence shows that the reply was understood before the password was
      // refused.
      EXPECT_TRUE(got.error().starts_with("Demande n° 57 enregistrée")) << got.error();
      const auto p = paths();
      ASSERT_GE(p.size(), 2u);
      EXPECT_EQ(p[1], "GET ManagedAccounts?systemName=srv01&accountName=domain%2Fadmin");
      EXPECT_EQ(p[3], "GET Credentials/57");
    }
    // Stops this server before serve() builds the next one; the assignment there would otherwise
    // start the new one in the same folder while the old still ran.
    fake.reset();
  }
}

TEST_F(PasswordSafeClient, ConnectionTestSignsInAndOut) {
  serve();
  auto channel = Channel<Result<std::string>>::unbounded();
  test_vault_connection(conn(), channel.tx, nullptr);
  // try_recv does not wait, so the result has to be in the channel by the time the call above
  // returns.
  auto got = channel.rx.try_recv();
  // Two checks: a message came, and it holds a success.
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, "Connecté à Password Safe");
  EXPECT_EQ(paths(), (std::vector<std::string>{"POST Auth/SignAppin", "POST Auth/Signout"}));
}

TEST_F(PasswordSafeClient, ExitWaitsAtMostItsLimitForSlowCheckIns) {
  serve({{"delay", 30}});
  std::vector<CheckInHandle> handles;
  for (int i = 0; i < 2; ++i) {
    auto got = fetch_vault_credentials(conn(), "srv 01/admin", "r", std::nullopt);
    ASSERT_TRUE(got) << got.error();
    // Returns before the check-in has ended; the handle's flag tells when it has.
    auto h = release_vault_lease(std::move(got->lease));
    ASSERT_TRUE(h);
    handles.push_back(*h);
  }
  const auto start = std::chrono::steady_clock::now();
  // Must come back when the limit runs out, with the check-in still going, as the flag shows.
  await_check_ins(handles, std::chrono::seconds(3));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(3));
  EXPECT_FALSE(handles[0].done->load());
  // With the server gone the check-ins end at once; they must not outlive the test program.
  fake.reset();
  await_check_ins(handles, std::chrono::seconds(120));
  EXPECT_TRUE(handles[0].done->load() && handles[1].done->load());
}

// The program ends while a check-in is still inside libcurl (the exit waits only so long):
// OpenSSL's clean-up at exit must not run under it. The child holds the check-in until its exit
// handlers run; each round would crash without the end that main takes.
TEST(PasswordSafeExit, ACheckInStillRunningDoesNotCrashTheProgramsEnd) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SpawnOptions child;
    child.argv = {VAULT_EXIT_CHILD, "settle"};
    RunOptions run;
    // The child's exit handler waits for its check-in without a limit, so this is what ends a
    // round that hangs.
    run.timeout = std::chrono::seconds(120);
    auto ended = run_output(std::move(child), run);
    ASSERT_TRUE(ended) << ended.error();
    // A crash and a failed set-up (exit 2) both end up here; the child's error output tells them
    // apart.
    EXPECT_TRUE(ended->status.success()) << ended->status.describe() << "\n" << ended->err;
  }
}

}  // namespace
}  // namespace calv::testing
