/*
 * Reads a login out of Bitwarden by running a command-line client as a child process, one run per
 * step. A fetch first gets a session key, from the process-wide cache or through status, login and
 * unlock runs, then hands it to a sync and an item lookup and picks the login out of the JSON.
 * Each step goes through run_bw, which prepares the state folder and environment, retries a busy
 * program and turns a failed run into French error text. The cache is shared between threads, and
 * its mutex is taken only around lookups and changes.
 */
#include "vaults/bitwarden.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/os_error.hpp"
#include "base/run_output.hpp"
#include "base/utf8.hpp"
#include "model/helpers.hpp"
#include "vaults/http.hpp"

namespace calv {

namespace {

// The variables by which bw takes secrets. One inherited from our own environment never
// reaches a run: each run holds only what its own step needs.
constexpr std::string_view kSecretVars[] = {"BW_SESSION", "BW_CLIENTID", "BW_CLIENTSECRET", "ZV_BW_PASSWORD"};

// Counts the retries after the first start: attempts 0 to 5 make at most 6 starts, with 5 x 50 ms
// = 250 ms of waiting.
constexpr int kBusyRetries = 5;
constexpr auto kBusyWait = std::chrono::milliseconds(50);

// The process-wide session keys: (connection id, key), first match wins, new keys appended.
struct SessionCache {
  // Guards `keys`; hold it for every read or change of the list.
  std::mutex mu;
  std::vector<std::pair<std::uint64_t, SecretString>> keys;
};

SessionCache& session_cache() {
  static SessionCache* cache = new SessionCache;  // never destroyed: detached threads use it
  return *cache;
}

// Output decoded as UTF-8 (ill-formed sequences replaced) and trimmed; `text` is zeroed.
SecretString clean_output(std::string& text) {
  if (!is_valid_utf8(text)) {
    std::string clean = sanitize_utf8(text);
    // Zeroed before the assignment, which would release the old buffer with its content still in
    // it.
    secure_zero(text);
    text = std::move(clean);
  }
  SecretString whole = SecretString::take(text);
  return SecretString(trim_white(whole.view()));
}

std::string program_of(const VaultConn& vault) {
  const std::string_view p = trim_white(vault.program);
  return p.empty() ? std::string("bw") : std::string(p);
}

}  // namespace

std::filesystem::path bitwarden_state_dir(const VaultConn& vault, const std::optional<std::filesystem::path>& config_folder) {
  if (config_folder) return *config_folder / "bitwarden" / fmt::format("{}", vault.id);
  // An empty TMPDIR counts as unset; taken as it is, it would make the folder relative to the
  // current directory.
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path base = tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
  return base / fmt::format("zv-bw-{}", ::getpid());
}

Result<SecretString> run_bw(const VaultConn& vault, std::span<const std::string_view> args, std::span<const BwVar> vars,
                            const std::optional<std::filesystem::path>& config_folder) {
  const std::string program = program_of(vault);
  const std::filesystem::path state = bitwarden_state_dir(vault, config_folder);
  std::error_code ec;
  // The error code keeps this from throwing and is not read: make_private_dir decides whether the
  // run can go on.
  std::filesystem::create_directories(state.parent_path(), ec);
  if (auto made = make_private_dir(state); !made) return std::unexpected(made.error());

  SpawnOptions options;
  options.argv.reserve(args.size() + 2);
  options.argv.push_back(program);
  for (std::string_view a : args) options.argv.emplace_back(a);
  options.argv.emplace_back("--nointeraction");
  // Reserved whole: an element moved on growth would leave a copy of a secret behind.
  options.env.reserve(std::size(kSecretVars) + 1 + vars.size());
  // A variable in `vars` such as BW_SESSION is thus listed twice, first without a value and then
  // with one, so these entries must stay ahead of the loop over `vars`.
  for (std::string_view name : kSecretVars) options.env.emplace_back(std::string(name), std::nullopt);
  options.env.emplace_back("BITWARDENCLI_APPDATA_DIR", state.string());
  for (const BwVar& v : vars) {
    // Moving a string held in its small buffer copies the characters and leaves them behind; a
    // heap buffer just changes owner, so the copy in `options.env` is the only one to zero.
    std::string value;
    value.reserve(v.value.size() + 16);  // never in the string's own small buffer
    value.append(v.value);
    options.env.emplace_back(std::string(v.name), std::move(value));
  }
  RunOptions run;
  run.secret = true;

  Result<Output> done = std::unexpected(std::string());
  // Only the text of ETXTBSY leads to another attempt; any other failure to start ends the loop at
  // once with its error.
  for (int attempt = 0;; ++attempt) {
    done = run_output(options, run);
    // The program file is still open for writing somewhere (being installed or copied).
    if (done || done.error() != os_error_text(ETXTBSY) || attempt == kBusyRetries) break;
    std::this_thread::sleep_for(kBusyWait);
  }
  // Done after the loop, because each attempt needs the values again, and before the returns
  // below, so that failures are covered too.
  for (auto& [name, value] : options.env)
    if (value) secure_zero(*value);
  if (!done)
    return std::unexpected(fmt::format(
        "Programme Bitwarden « {} » introuvable ({}) : installez le client en ligne de commande bw", program,
        done.error()));
  // The program ran but refused: its error output becomes the message, or "échec" when that is
  // blank. The standard output may already hold a secret and is zeroed unread.
  if (!done->status.success()) {
    SecretString err = clean_output(done->err);
    secure_zero(done->out);
    return std::unexpected(fmt::format("Bitwarden : {}", err.empty() ? std::string_view("échec") : err.view()));
  }
  secure_zero(done->err);
  return clean_output(done->out);
}

Result<SecretString> bitwarden_session(const VaultConn& vault, const std::optional<std::filesystem::path>& config_folder) {
  SessionCache& cache = session_cache();
  {
    // The block ends the lock before the first run. Two threads that both miss here each unlock
    // and append a key; later lookups return the first one.
    std::lock_guard lock(cache.mu);
    for (const auto& [id, key] : cache.keys)
      if (id == vault.id) return key;
  }
  const std::string_view status_args[] = {"status"};
  auto status = run_bw(vault, status_args, {}, config_folder);
  if (!status) return std::unexpected(status.error());
  // Parsing without exceptions: unreadable output gives a discarded value, which is not an object,
  // so the code goes straight to the unlock.
  const nlohmann::json parsed = nlohmann::json::parse(status->view(), nullptr, false);
  if (parsed.is_object()) {
    auto it = parsed.find("status");
    // Any other status, such as "locked", means the state folder already holds a login, and only
    // the unlock remains.
    if (it != parsed.end() && it->is_string() && it->get_ref<const std::string&>() == "unauthenticated") {
      // The server must be set before the login, since bw refuses to change it while logged in. A
      // blank address leaves the setting as it is.
      const std::string_view url = trim_white(vault.url);
      if (!url.empty()) {
        const std::string_view config_args[] = {"config", "server", url};
        if (auto set = run_bw(vault, config_args, {}, config_folder); !set) return std::unexpected(set.error());
      }
      const std::string_view login_args[] = {"login", "--apikey"};
      const BwVar login_vars[] = {{"BW_CLIENTID", trim_white(vault.user)},
                                  {"BW_CLIENTSECRET", trim_white(vault.secret.view())}};
      if (auto in = run_bw(vault, login_args, login_vars, config_folder); !in) return std::unexpected(in.error());
    }
  }
  // `--raw` prints the key alone, and `--passwordenv` names the variable to read, which keeps the
  // password off the command line. Unlike the API key, the password is not trimmed: spaces may
  // belong to it.
  const std::string_view unlock_args[] = {"unlock", "--raw", "--passwordenv", "ZV_BW_PASSWORD"};
  const BwVar unlock_vars[] = {{"ZV_BW_PASSWORD", vault.password.view()}};
  auto key = run_bw(vault, unlock_args, unlock_vars, config_folder);
  if (!key) return std::unexpected(key.error());
  // A run that succeeds but prints nothing counts as a failure, so an empty key never enters the
  // cache.
  if (key->empty()) return std::unexpected(std::string("Bitwarden : déverrouillage impossible (mot de passe maître ?)"));
  std::lock_guard lock(cache.mu);
  cache.keys.emplace_back(vault.id, *key);
  return key;
}

// Works under the lock, so no lookup sees a half-wiped key. The next bitwarden_session for a
// connection has to unlock again.
void wipe_bitwarden_sessions() {
  SessionCache& cache = session_cache();
  std::lock_guard lock(cache.mu);
  for (auto& [id, key] : cache.keys) key.wipe();
  cache.keys.clear();
}

Result<VaultCredentials> bitwarden_fetch(const VaultConn& vault, std::string_view reference,
                                         const std::optional<std::filesystem::path>& config_folder) {
  auto session = bitwarden_session(vault, config_folder);
  if (!session) return std::unexpected(session.error());
  // Holds a view into `session`, which must outlive both runs below.
  const BwVar session_vars[] = {{"BW_SESSION", session->view()}};
  // A failed sync leaves the local copy as it was; it is read all the same.
  const std::string_view sync_args[] = {"sync"};
  (void)run_bw(vault, sync_args, session_vars, config_folder);
  const std::string_view get_args[] = {"get", "item", trim_white(reference)};
  auto item = run_bw(vault, get_args, session_vars, config_folder);
  if (!item) return std::unexpected(item.error());
  WipedJson parsed{nlohmann::json::parse(item->view(), nullptr, false)};
  if (parsed.value.is_discarded()) return std::unexpected(std::string("Bitwarden : réponse illisible"));
  const nlohmann::json* login = nullptr;
  // `login` and `password` point into `parsed` and are valid only while it lives. An item without
  // a login object, or with a missing or empty password, ends in the same "sans mot de passe"
  // error.
  if (parsed.value.is_object()) {
    if (auto it = parsed.value.find("login"); it != parsed.value.end() && it->is_object()) login = &*it;
  }
  const nlohmann::json* password = nullptr;
  if (login) {
    if (auto it = login->find("password"); it != login->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      password = &*it;
  }
  if (!password) return std::unexpected(fmt::format("Élément « {} » sans mot de passe", reference));
  VaultCredentials got;
  got.password = SecretString(password->get_ref<const std::string&>());
  // `login` cannot be null here, since the password was found in it. A missing user name is no
  // error, and the lease stays empty: there is nothing to give back.
  if (auto it = login->find("username"); it != login->end() && it->is_string()) got.username = it->get_ref<const std::string&>();
  return got;
}

}  // namespace calv
