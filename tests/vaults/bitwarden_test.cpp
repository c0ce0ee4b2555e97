// The Bitwarden client against fake_bw.py, a stand-in for the `bw` program written from its
// public documentation, first on the test's PATH: the runs of a first and a later fetch, the
// session cache and its wipe, the state folders, where each secret travels (read back from
// /proc/<pid>/cmdline and /proc/<pid>/environ of every run), the failures, and a program file
// that is still open for writing when it is started.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/channel.hpp"
#include "base/os_error.hpp"
#include "vaults/bitwarden.hpp"
#include "vaults/fake_bw.hpp"
#include "vaults/fetch.hpp"

namespace calv::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Both values are written into the fake's vault file and handed to the client by conn(), so login
// and unlock succeed only when the client passes on the same text. The secrets test also searches
// the arguments of each run for them, so they must stay strings that would not turn up in an
// ordinary argument.
constexpr const char* kClientSecret = "secret-du-client-4f2a";
constexpr const char* kMaster = "Maitre-Mot-9b7";

// FakeBw makes one temporary folder per test, and `dir` is that folder: the program, its vault
// file, its log and the configuration folder given to the client all sit below it. The session
// cache belongs to the process and outlives a fixture, so it is wiped before and after each test;
// a key left behind would let the next test skip `status` and `unlock`, and its list of commands
// would no longer match.
class BitwardenClient : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = std::make_unique<FakeBw>(fs::path(CALV_TEST_DATA) / "fake_bw.py");
    // The fake has to exist before TMPDIR can point into its folder. The client's own temporary
    // folder then falls inside `dir` too, and goes away when the fake is destroyed.
    dir = fake->dir();
    ::setenv("TMPDIR", dir.c_str(), 1);
    // Secrets of another Bitwarden use in our own environment must not reach the runs.
    ::setenv("BW_SESSION", "cle-heritee-du-shell", 1);
    ::setenv("BW_CLIENTSECRET", "secret-herite", 1);
    ::setenv("ZV_BW_PASSWORD", "maitre-herite", 1);
    // The empty braces make a null json, whose items() yields nothing, so the default vault is
    // written unchanged.
    write_vault({});
    wipe_bitwarden_sessions();
  }
  void TearDown() override {
    wipe_bitwarden_sessions();
    // TMPDIR names the folder that the reset below deletes, so it is unset first. PATH is missing
    // from the list because the destructor of FakeBw puts it back.
    for (const char* name : {"TMPDIR", "BW_SESSION", "BW_CLIENTSECRET", "ZV_BW_PASSWORD"}) ::unsetenv(name);
    fake.reset();
  }

  // Writes the whole file again: the defaults, then each member of `extra` added or put in place
  // of the default with the same name. The merge is one level deep, so an `items` member would
  // replace the full list. Nothing carries over between calls: {{"master", "autre"}} changes the
  // master password alone, and a later write_vault({}) restores it.
  void write_vault(const json& extra) {
    // The first item is the ordinary one, fetched by name or by id. The others each have one odd
    // shape: a null username, an empty password, no login member, and raw text that does not parse
    // as JSON.
    json v = {{"client_id", "user.7c1d"},
              {"client_secret", kClientSecret},
              {"master", kMaster},
              {"items",
               {{{"id", "0b5e-41"}, {"name", "srv01"}, {"login", {{"username", "admin"}, {"password", "Pw-srv01"}}}},
                {{"id", "77aa"}, {"name", "sans-nom"}, {"login", {{"username", nullptr}, {"password", "Pw-2"}}}},
                {{"name", "vide"}, {"login", {{"username", "x"}, {"password", ""}}}},
                {{"name", "note"}, {"type", 2}, {"notes", "pas de login"}},
                {{"name", "casse"}, {"raw", "{ pas du json"}}}}};
    for (auto& [k, val] : extra.items()) v[k] = val;
    fake->write_vault(v);
  }

  // The blanks around the user and the client secret matter: the vault file holds both without
  // them, and the environment checks expect them bare, so the client has to trim. `program` stays
  // empty, which makes the client look for `bw` on PATH. The id names the state folder and the
  // cached session, so two calls with the same id stand for the same connection.
  VaultConn conn(std::uint64_t id = 7, std::string url = "") const {
    VaultConn v;
    v.id = id;
    v.kind = VaultKind::Bitwarden;
    v.name = "Bitwarden";
    v.url = std::move(url);
    v.user = " user.7c1d ";
    v.secret = SecretString(std::string(" ") + kClientSecret + "\t");
    v.password = SecretString(kMaster);
    return v;
  }
  // SetUp does not create this folder; the client makes it, with the state folders below it, when
  // it first needs them.
  std::optional<fs::path> config() const { return dir / "config"; }

  std::vector<BwRun> runs() const { return fake->runs(); }
  std::vector<std::string> commands() const { return fake->commands(); }
  void forget_runs() const { fake->forget_runs(); }

  // lstat() reports on a link itself rather than on its target. The mask keeps the setuid, setgid
  // and sticky bits, so comparing with 0700 rules those out as well. A missing path gives 0, which
  // fails such a comparison instead of throwing.
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::unique_ptr<FakeBw> fake;
  fs::path dir;
};

// Each case takes one connection through three states: never logged in, unlocked with a cached
// key, and logged in with the key wiped. The commands logged in each state show which steps the
// client left out.
TEST_F(BitwardenClient, FirstFetchLogsInThenLaterFetchesOnlySyncAndReadUntilTheWipe) {
  struct Case {
    const char* what;
    std::string url;
    bool program_path;
    std::vector<std::string> first;
  };
  // A url made of blanks counts as no url, so the first case expects no `config server` run. In
  // the second, the blanks around the address must be gone from the command.
  const std::vector<Case> cases = {
      {"public service, bw from PATH", "  ", false,
       {"status", "login --apikey", "unlock --raw --passwordenv ZV_BW_PASSWORD", "sync", "get item srv01"}},
      {"own server, program by path", " https://vw.example.org ", true,
       {"status", "config server https://vw.example.org", "login --apikey", "unlock --raw --passwordenv ZV_BW_PASSWORD",
        "sync", "get item srv01"}},
  };
  // Each case needs an id of its own. The state folder is named after it, and a reused folder
  // would already hold a login, so `login --apikey` would be missing from the list of first runs.
  std::uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wipe_bitwarden_sessions();
    forget_runs();
    VaultConn v = conn(id++, c.url);
    if (c.program_path) v.program = " " + (dir / "bin" / "bw").string() + " ";
    // The blanks around the reference must be trimmed, since the expected command is `get item
    // srv01`.
    auto got = fetch_vault_credentials(v, " srv01 ", kDefaultVaultReason, std::nullopt, config());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->username, "admin");
    EXPECT_EQ(got->password.view(), "Pw-srv01");
    EXPECT_EQ(got->domain, "");
    EXPECT_TRUE(got->lease.empty());
    EXPECT_EQ(commands(), c.first);
    for (const BwRun& r : runs()) {
      ASSERT_FALSE(r.args.empty());
      // command() stops at this flag, which is why the expected lists never show it; its presence
      // at the end is checked here instead.
      EXPECT_EQ(r.args.back(), "--nointeraction");
      EXPECT_EQ(r.env("BITWARDENCLI_APPDATA_DIR"), (dir / "config" / "bitwarden" / std::to_string(v.id)).string());
    }
    // The same unlocked period: the cached key only syncs and reads.
    forget_runs();
    got = fetch_vault_credentials(v, "0b5e-41", kDefaultVaultReason, std::nullopt, config());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(commands(), (std::vector<std::string>{"sync", "get item 0b5e-41"}));
    // After the wipe (the application locked): status and unlock again, no second login.
    wipe_bitwarden_sessions();
    forget_runs();
    // The wipe drops the session key but leaves the state folder alone, so the login kept there
    // still counts and an unlock is enough to get a new key.
    got = fetch_vault_credentials(v, "srv01", kDefaultVaultReason, std::nullopt, config());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(commands(), (std::vector<std::string>{"status", "unlock --raw --passwordenv ZV_BW_PASSWORD", "sync",
                                                    "get item srv01"}));
  }
}

TEST_F(BitwardenClient, EachSecretTravelsOnlyInTheEnvironmentOfTheRunThatNeedsIt) {
  auto got = fetch_vault_credentials(conn(), "srv01", kDefaultVaultReason, std::nullopt, config());
  ASSERT_TRUE(got) << got.error();
  const std::vector<BwRun> all = runs();
  // The runs are status, login, unlock, sync and get item, in that order. The indexes 2 and 3
  // below depend on it.
  ASSERT_EQ(all.size(), 5u);
  const BwRun& unlock = all[2];
  ASSERT_EQ(unlock.command(), "unlock --raw --passwordenv ZV_BW_PASSWORD");
  // The session key the client gave, as the later runs received it.
  const std::optional<std::string> key = all[3].env("BW_SESSION");
  // The key is dereferenced and then searched for in the arguments. An empty string would be found
  // in any argument, and a very short one could match by chance, hence the lower bound on its
  // length.
  ASSERT_TRUE(key && key->size() > 20);
  const std::string secrets[] = {kClientSecret, kMaster, *key, "cle-heritee-du-shell", "secret-herite", "maitre-herite"};
  for (const BwRun& r : all) {
    SCOPED_TRACE(r.command());
    // cmdline is what the system shows to other processes, so it covers the interpreter and the
    // script path as well as the arguments the script received.
    for (const std::string& arg : r.cmdline)
      for (const std::string& s : secrets) EXPECT_EQ(arg.find(s), std::string::npos) << "argument " << arg;
    const std::string cmd = r.command();
    EXPECT_EQ(r.env("BW_CLIENTID"), cmd == "login --apikey" ? std::optional<std::string>("user.7c1d") : std::nullopt);
    // The expected nullopt for the other runs means that the variable is absent. SetUp put
    // `secret-herite` in our environment, so the client has to remove the inherited value, not
    // merely refrain from adding its own.
    EXPECT_EQ(r.env("BW_CLIENTSECRET"), cmd == "login --apikey" ? std::optional<std::string>(kClientSecret) : std::nullopt);
    // Comparing addresses works because `unlock` refers to an element of `all` and the loop also
    // goes by reference; with a copy in either place no run would match.
    EXPECT_EQ(r.env("ZV_BW_PASSWORD"), &r == &unlock ? std::optional<std::string>(kMaster) : std::nullopt);
    EXPECT_EQ(r.env("BW_SESSION"), cmd == "sync" || cmd.starts_with("get item") ? key : std::nullopt);
    // The rest of our environment is passed on.
    EXPECT_EQ(r.env("FAKE_BW_VAULT"), (dir / "vault.json").string());
  }
}

TEST_F(BitwardenClient, EachConnectionKeepsItsOwnPrivateStateFolder) {
  ASSERT_TRUE(fetch_vault_credentials(conn(7, "https://a.example"), "srv01", "", std::nullopt, config()));
  ASSERT_TRUE(fetch_vault_credentials(conn(8, "https://b.example"), "srv01", "", std::nullopt, config()));
  for (auto [id, url] : {std::pair{7, "https://a.example"}, std::pair{8, "https://b.example"}}) {
    const fs::path state = dir / "config" / "bitwarden" / std::to_string(id);
    EXPECT_EQ(mode_of(state), 0700u) << state;
    std::ifstream in(state / "data.json");
    // Had both connections used one folder, the second server would have replaced the first, and
    // the check for id 7 would fail.
    EXPECT_EQ(json::parse(in)["serverUrl"], url);
  }
  // Without a configuration folder: one folder in the temporary folder for the process.
  forget_runs();
  ASSERT_TRUE(fetch_vault_credentials(conn(9), "srv01", "", std::nullopt, std::nullopt));
  // SetUp pointed TMPDIR at `dir`, so the fallback folder is expected here. Its name carries the
  // process id and no connection id.
  const fs::path shared = dir / fmt::format("zv-bw-{}", ::getpid());
  EXPECT_EQ(mode_of(shared), 0700u);
  EXPECT_EQ(runs().front().env("BITWARDENCLI_APPDATA_DIR"), shared.string());
}

TEST_F(BitwardenClient, AStateFolderNotOfOursStopsBeforeAnyRun) {
  // A folder of ours with looser rights is tightened; a link planted in its place is refused.
  fs::create_directories(dir / "config" / "bitwarden" / "3");
  // These rights are 0744; after the fetch the folder must be back to 0700.
  fs::permissions(dir / "config" / "bitwarden" / "3", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(fetch_vault_credentials(conn(3), "srv01", "", std::nullopt, config()));
  EXPECT_EQ(mode_of(dir / "config" / "bitwarden" / "3"), 0700u);

  forget_runs();
  fs::create_directories(dir / "ailleurs");
  fs::create_directory_symlink(dir / "ailleurs", dir / "config" / "bitwarden" / "4");
  auto got = fetch_vault_credentials(conn(4), "srv01", "", std::nullopt, config());
  ASSERT_FALSE(got);
  // The link leads to a real directory, so ENOTDIR shows that the link itself was judged and not
  // followed.
  EXPECT_EQ(got.error(), (dir / "config" / "bitwarden" / "4").string() + " : " + os_error_text(ENOTDIR));
  EXPECT_TRUE(runs().empty());
  // Nothing was written through the link either.
  EXPECT_TRUE(fs::is_empty(dir / "ailleurs"));
}

TEST_F(BitwardenClient, FailuresGiveTheirSentenceAndCacheNothing) {
  struct Case {
    const char* what;
    json vault;                 // changes to the fake's vault
    std::string program;        // empty: bw
    std::string url;
    std::string reference;
    std::string error;          // empty: the fetch succeeds
  };
  // The `vide` row shows that the lookup trims the reference but the message quotes it as given: «
  // », a blank inside each mark, plus the blanks of " vide " make two on each side. /bin/false
  // ends with an error and prints nothing, which leads to the general word `échec`.
  const std::vector<Case> cases = {
      {"missing program", {}, "/nulle-part/bw", "", "srv01",
       "Programme Bitwarden « /nulle-part/bw » introuvable (No such file or directory (os error 2)) : installez le "
       "client en ligne de commande bw"},
      {"failure without a message", {}, "/bin/false", "", "srv01", "Bitwarden : échec"},
      {"wrong API key", {{"client_secret", "autre"}}, "", "", "srv01",
       "Bitwarden : client_id or client_secret is incorrect. Try again."},
      {"wrong master password", {{"master", "autre"}}, "", "", "srv01", "Bitwarden : Invalid master password."},
      {"unlock prints nothing", {{"unlock_prints", "  \n"}}, "", "", "srv01",
       "Bitwarden : déverrouillage impossible (mot de passe maître ?)"},
      {"no such item", {}, "", "", "absent", "Bitwarden : Not found."},
      {"item output not JSON", {}, "", "", "casse", "Bitwarden : réponse illisible"},
      {"empty password", {}, "", "", " vide ", "Élément «  vide  » sans mot de passe"},
      {"no login member", {}, "", "", "note", "Élément « note » sans mot de passe"},
      {"sync fails: the local copy is read", {{"sync_fails", true}}, "", "", "srv01", ""},
  };
  // Ids count up with the rows, so no case meets a key or a login left by another. The fourth row,
  // the wrong master password, gets 103, and the check after the loop uses that id again: a row
  // inserted above it changes which failure is checked there.
  std::uint64_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_vault(c.vault);
    VaultConn v = conn(id++, c.url);
    v.program = c.program;
    auto got = fetch_vault_credentials(v, c.reference, "", std::nullopt, config());
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->password.view(), "Pw-srv01");
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  // The username may be absent; a failed unlock left nothing in the cache.
  write_vault({});
  forget_runs();
  auto got = fetch_vault_credentials(conn(103), "sans-nom", "", std::nullopt, config());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->username, "");
  // A cached key would have made `sync` the first command; starting with `status` shows that the
  // failed unlock of connection 103 stored none.
  EXPECT_EQ(commands().front(), "status");
  // A reference of blanks fails before any run.
  forget_runs();
  got = fetch_vault_credentials(conn(), " \t ", "", std::nullopt, config());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Aucune référence dans le coffre externe");
  EXPECT_TRUE(runs().empty());
}

TEST_F(BitwardenClient, TheConnectionTestUnlocksAndLeavesTheKeyForTheFetches) {
  auto channel = Channel<Result<std::string>>::unbounded();
  test_vault_connection(conn(), channel.tx, nullptr, config());
  // try_recv() does not wait, so the answer must already be queued when test_vault_connection()
  // returns. The outer optional tells whether there was an answer, the Result inside it whether
  // the test succeeded.
  auto answer = channel.rx.try_recv();
  ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
  EXPECT_EQ(**answer, "Coffre Bitwarden déverrouillé");
  forget_runs();
  ASSERT_TRUE(fetch_vault_credentials(conn(), "srv01", "", std::nullopt, config()));
  EXPECT_EQ(commands(), (std::vector<std::string>{"sync", "get item srv01"}));

  write_vault({{"master", "autre"}});
  // Connection 7 now has a cached key and would not need to unlock, so the wrong master password
  // is tried under a new id.
  VaultConn other = conn(12);
  test_vault_connection(other, channel.tx, nullptr, config());
  answer = channel.rx.try_recv();
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error(), "Bitwarden : Invalid master password.");
}

// The system call a thread of ours is blocked in, from /proc (-1 while it runs).
long blocked_syscall(pid_t tid) {
  std::ifstream in(fmt::format("/proc/self/task/{}/syscall", tid));
  std::string first;
  in >> first;
  // The first field is a system call number, `running`, or -1 for a thread blocked outside a
  // system call. It stays empty when the file cannot be read, for example because the thread has
  // ended. All but a real number come out as -1.
  if (first.empty() || first == "running") return -1;
  return std::strtol(first.c_str(), nullptr, 10);
}

TEST_F(BitwardenClient, AProgramStillOpenForWritingIsStartedAgain) {
  const fs::path program = dir / "bin" / "bw";
  VaultConn v = conn();
  const std::string_view status[] = {"status"};

  // Held open for writing the whole time: every attempt finds it busy.
  {
    // Linux refuses to execute a file that is open for writing and reports ETXTBSY. Holding this
    // descriptor across the call therefore makes each start fail, and the call must still come to
    // an end and return that error.
    const int writer = ::open(program.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    auto got = run_bw(v, status, {}, config());
    ::close(writer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Programme Bitwarden « bw » introuvable (" + os_error_text(ETXTBSY) +
                               ") : installez le client en ligne de commande bw");
    EXPECT_TRUE(runs().empty());
  }

  // Released by another thread while the run waits to try again: the run goes through.
  int writer = ::open(program.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // Zero means that the runner has not stored its id yet; the loop below then treats it as not
  // blocked.
  std::atomic<pid_t> runner_tid{0};
  std::atomic<bool> finished{false};
  // `got` is not atomic: the runner writes it, and this thread may read it only after join(). The
  // loop polls `finished` instead.
  Result<SecretString> got = std::unexpected(std::string("not run"));
  std::thread runner([&] {
    // The folders under /proc/self/task are named by the kernel's thread id, which
    // std::thread::get_id() does not promise to give.
    runner_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    got = run_bw(v, status, {}, config());
    finished = true;
  });
  // The first attempt has failed once the runner sleeps before the next one.
  bool waiting_seen = false;
  // The limit keeps the loop from spinning forever if the sleep is never seen. The loop also ends
  // when the run finishes by itself, and `waiting_seen` then stays false.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    const pid_t tid = runner_tid;
    const long call = tid ? blocked_syscall(tid) : -1;
    // Which of the two calls a sleep ends in depends on the C library, so both count.
    if (call == SYS_clock_nanosleep || call == SYS_nanosleep) {
      waiting_seen = true;
      break;
    }
    std::this_thread::yield();
  }
  ::close(writer);
  // The file is closed before the join, so that the runner's next attempt can succeed. No ASSERT
  // may stand between the thread's start and this line: it would return with the thread still
  // joinable, and its destructor would end the process.
  runner.join();
  EXPECT_TRUE(waiting_seen);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(json::parse(got->view())["status"], "unauthenticated");
  // Attempts that found the file busy never reached the script, so the log holds a single run.
  EXPECT_EQ(commands(), std::vector<std::string>{"status"});
}

}  // namespace
}  // namespace calv::testing
