/*
 * Chooses the installed FreeRDP client, builds its command line and standard input, and turns its
 * ending into a French sentence. The program's major version decides how arguments and password
 * are handed over: version 3 reads everything from standard input, version 2 takes arguments
 * normally and only the credentials from standard input. Version answers are shared between calls
 * in a map guarded by a mutex. Extra arguments are filtered while the argument list is built,
 * before the invocation is assembled.
 */
#include "session/rdp/freerdp_command.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "base/path_search.hpp"
#include "base/run_output.hpp"
#include "base/utf8.hpp"

namespace calv {

namespace {

// Lowers ASCII letters only; other bytes pass unchanged, so UTF-8 text stays intact.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

std::string_view trim(std::string_view s) {
  const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

// Clamps, then rounds down to an even number: with 640 to 8192, 1367 gives 1366 and 200 gives 640.
// Both bounds must be even and positive, or rounding could fall below `lo` and a negative value
// would wrap in the cast.
std::uint32_t even_within(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  const std::int32_t c = std::clamp(v, lo, hi);
  return static_cast<std::uint32_t>(c - (c % 2));
}

}  // namespace

namespace {

// The answer of `/version` is kept for this very file (path, inode, size, modification time
// to the nanosecond): an opening does not run the program again, an update is asked again.
using VersionKey = std::tuple<std::string, ino_t, off_t, std::int64_t, std::int64_t>;
// Guards known_versions. It is not held while the program runs, so two simultaneous detections may
// both run it and store their answers.
std::mutex version_mu;
std::map<VersionKey, std::uint8_t> known_versions;

std::optional<VersionKey> version_key(const std::string& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return std::nullopt;
  return VersionKey{program, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::optional<std::string> find_program(std::string_view name, std::optional<std::string_view> path) {
  return path ? find_in_path(name, *path) : find_in_path(name);
}

}  // namespace

// Answers without starting a process. The outer optional is empty when the version would have to
// be asked; an outer value holding an empty inner one means that no client was found. A program
// named xfreerdp3 is taken as version 3 without asking.
std::optional<std::optional<FreeRdpProgram>> known_freerdp(std::optional<std::string_view> path) {
  if (std::optional<std::string> v3 = find_program("xfreerdp3", path)) return FreeRdpProgram{*v3, 3};
  std::optional<std::string> v2 = find_program("xfreerdp", path);
  if (!v2) return std::optional<FreeRdpProgram>();
  const std::optional<VersionKey> key = version_key(*v2);
  if (!key) return std::nullopt;
  std::lock_guard lock(version_mu);
  if (auto it = known_versions.find(*key); it != known_versions.end()) return FreeRdpProgram{*v2, it->second};
  return std::nullopt;
}

std::optional<FreeRdpProgram> detect_freerdp(std::optional<std::string_view> path) {
  if (std::optional<std::optional<FreeRdpProgram>> known = known_freerdp(path)) return *known;
  std::optional<std::string> v2 = find_program("xfreerdp", path);
  if (!v2) return std::nullopt;
  // The key is taken before the run, so if the file is replaced meanwhile, the answer is not filed
  // under the new file's key.
  const std::optional<VersionKey> key = version_key(*v2);
  SpawnOptions o;
  o.argv = {*v2, "/version"};
  RunOptions r;
  r.timeout = std::chrono::seconds(5);
  r.max_output = 64 * 1024;
  // Stays 2 when the run fails or the output lacks "version 3", and that answer is remembered too,
  // until the file changes.
  std::uint8_t major = 2;
  if (Result<Output> out = run_output(std::move(o), r); out && sanitize_utf8(out->out).find("version 3") != std::string::npos)
    major = 3;
  if (key) {
    std::lock_guard lock(version_mu);
    known_versions[*key] = major;
  }
  return FreeRdpProgram{*v2, major};
}

RdpSize rdp_dynamic_size(std::int32_t tab_width, std::int32_t tab_height) {
  return RdpSize{even_within(tab_width, 640, 8192), even_within(tab_height, 480, 8192)};
}

bool rdp_extra_arg_refused(std::string_view arg) {
  // freerdp_invocation writes one argument per line for version 3, so a line break inside an
  // argument would become a second argument that escaped this check.
  if (arg.find_first_of("\r\n") != std::string_view::npos) return true;
  // FreeRDP reads "/name", "-name", "--name" and "+name" alike.
  std::string name = lower(arg);
  // Strips all leading marks: "--Args-From:x" is compared as "args-from:x". An argument made only
  // of marks becomes empty and is not refused.
  const std::size_t start = name.find_first_not_of("/-+");
  name.erase(0, start == std::string::npos ? name.size() : start);
  // Matched as prefixes, so a value after the name, or a longer name starting the same way, is
  // refused as well.
  static constexpr std::array<std::string_view, 4> kRefused = {"parent-window", "args-from", "action-script",
                                                               "rdp2tcp"};
  for (std::string_view r : kRefused)
    if (name.starts_with(r)) return true;
  // Add-ins and channels are libraries found by name: a name that is a path would load any
  // library of the machine.
  for (std::string_view addin : {"a:", "vc:", "dvc:", "addin:"}) {
    if (!name.starts_with(addin)) continue;
    std::string_view channel = std::string_view(name).substr(addin.size());
    // Only the part before the first comma names the library; options after it may contain
    // slashes. "/vc:../x,opt" gives "../x" and is refused, while "/vc:x,/tmp" gives "x" and
    // passes.
    channel = channel.substr(0, channel.find(','));
    if (channel.find_first_of("/\\") != std::string_view::npos || channel.find("..") != std::string_view::npos)
      return true;
  }
  return false;
}

// The password is never put in this list; freerdp_invocation adds it separately. Without a
// container the client opens its own window, which is then titled with the host.
std::vector<std::string> rdp_arguments(const RdpLaunch& l, std::optional<std::uint32_t> container,
                                       std::optional<std::string_view> home) {
  std::vector<std::string> a;
  a.push_back(fmt::format("/v:{}:{}", l.host, l.port));
  if (!l.user.empty()) a.push_back(fmt::format("/u:{}", l.user));
  if (!l.domain.empty()) a.push_back(fmt::format("/d:{}", l.domain));
  if (container) a.push_back(fmt::format("/parent-window:{}", *container));
  // Mode 1 keeps the fixed size and scales the picture, mode 2 keeps the fixed size alone, and any
  // other value follows the tab size.
  switch (l.display_mode) {
    case 1:
      a.push_back(fmt::format("/size:{}x{}", l.fixed_width, l.fixed_height));
      a.push_back("/smart-sizing");
      break;
    case 2: a.push_back(fmt::format("/size:{}x{}", l.fixed_width, l.fixed_height)); break;
    default: {
      const RdpSize s = rdp_dynamic_size(l.tab_width, l.tab_height);
      a.push_back(fmt::format("/size:{}x{}", s.width, s.height));
      a.push_back("+dynamic-resolution");
    }
  }
  if (!l.gateway.empty()) a.push_back(fmt::format("/gateway:g:{}", l.gateway));
  if (l.admin) a.push_back("+admin");
  a.push_back(l.clipboard ? "+clipboard" : "-clipboard");
  // Needs both the option and a known home folder; otherwise no drive is shared.
  if (l.home_drive && home) a.push_back(fmt::format("/drive:Dossier personnel,{}", *home));
  a.push_back(l.check_certificate ? "/cert:tofu" : "/cert:ignore");
  a.push_back("/auto-reconnect");
  a.push_back("/network:auto");
  a.push_back("+fonts");
  a.push_back("/log-level:ERROR");
  if (!container) a.push_back(fmt::format("/t:{}", l.host));
  // Refused extra arguments are dropped silently, so the session still starts with the others.
  for (const std::string& x : l.extra_args)
    if (!rdp_extra_arg_refused(x)) a.push_back(x);
  return a;
}

// Keeps the password out of argv, where other processes could read it. For version 3 even the
// ordinary arguments leave the command line.
FreeRdpInvocation freerdp_invocation(const FreeRdpCommand& c) {
  FreeRdpInvocation inv;
  if (c.major >= 3) {
    inv.argv = {"/args-from:stdin"};
    // One argument per line, unquoted, so spaces inside an argument are kept.
    for (const std::string& a : c.args) {
      inv.input.append(a);
      inv.input.append("\n");
    }
    if (!c.password.empty()) {
      inv.input.append("/p:");
      inv.input.append(c.password.view());
      inv.input.append("\n");
    }
    inv.feed_input = true;
    return inv;
  }
  inv.argv = c.args;
  if (!c.password.empty()) {
    inv.argv.push_back("/from-stdin:force");
    // FreeRDP 2 asks for the user when it has none, and for the domain only then: a user
    // given without a domain stands for an empty domain.
    if (c.no_user) inv.input.append("\n");
    // The lines answer the prompts in order: with neither user nor domain the input is two empty
    // lines, then the password; with a domain alone, one empty line; with a user, the password
    // directly.
    if (c.no_user && c.no_domain) inv.input.append("\n");
    inv.input.append(c.password.view());
    inv.input.append("\n");
    // Set only when there is a password; otherwise version 2 gets no input from here.
    inv.feed_input = true;
  }
  return inv;
}

std::string rdp_error_detail(std::string_view last_error) {
  std::string_view d = last_error;
  // Keeps what follows the last "]: ", dropping the log prefix: "[a][b]: text" becomes "text".
  // Without that mark the whole message is used.
  if (std::size_t sep = d.rfind("]: "); sep != std::string_view::npos) d = d.substr(sep + 3);
  d = trim(d);
  if (d.find("ERRCONNECT_LOGON_FAILURE") != std::string_view::npos ||
      d.find("ERRCONNECT_WRONG_PASSWORD") != std::string_view::npos)
    return "Identifiants refusés";
  if (d.find("ERRCONNECT_DNS_NAME_NOT_FOUND") != std::string_view::npos) return "Nom d'hôte introuvable";
  if (d.find("ERRCONNECT_CONNECT_TRANSPORT_FAILED") != std::string_view::npos ||
      d.find("ERRCONNECT_CONNECT_FAILED") != std::string_view::npos)
    return "Serveur injoignable";
  // Tried after the specific error names, since this looser match ignores case and would accept
  // any message mentioning a certificate.
  if (lower(d).find("certificate") != std::string::npos) return "Le certificat du serveur a changé ou n'est pas fiable";
  return std::string(d);
}

namespace {

// FreeRDP's client exit codes that have a text of their own.
std::optional<std::string_view> exit_code_message(int code) {
  switch (code) {
    case 0: case 1: case 11: case 12: return "Session terminée";
    case 2: return "Session fermée (déconnexion de l'utilisateur distant)";
    case 3: return "Déconnectée : délai d'inactivité dépassé";
    case 4: return "Déconnectée : délai d'ouverture de session dépassé";
    case 5: return "Déconnectée : une autre connexion a pris la session";
    case 7: return "Connexion refusée par le serveur";
    case 9: return "Droits insuffisants sur le serveur";
    case 131: case 141: case 147: return "Connexion impossible : serveur injoignable";
    case 132: case 134: case 154: return "Identifiants refusés";
    case 135: return "Compte verrouillé";
    case 139: case 140: return "Nom d'hôte introuvable";
    case 143: return "Échec de la négociation TLS (certificat du serveur ?)";
    case 148: case 149: case 152: return "Le mot de passe a expiré ou doit être changé";
    case 151: return "Compte désactivé";
    case 155: return "Accès refusé";
    case 159: return "Identifiants manquants";
    default: return std::nullopt;
  }
}

std::string cannot_connect(int code) {
  return fmt::format("Connexion impossible (code {}) : serveur injoignable, identifiants refusés ou connexion annulée",
                     code);
}

}  // namespace

// Combines the exit code, the last logged error and whether the session ever opened, because one
// code can mean different things before and after connecting.
std::string rdp_end_text(int exit_code, std::string_view last_error, bool connected) {
  const std::string detail = rdp_error_detail(last_error);
  const std::optional<std::string_view> msg = exit_code_message(exit_code);
  // For a code without its own text, the logged detail comes first and the connection state
  // decides only when there is none.
  if (!msg) {
    if (!detail.empty()) return fmt::format("Connexion impossible : {}", detail);
    return connected ? std::string("Session terminée") : cannot_connect(exit_code);
  }
  if (!connected) {
    // A "Session" text would claim that a session had existed. Code 0 before connecting, with no
    // logged error, therefore gives "Connexion impossible (code 0)" and its possible causes.
    if (msg->starts_with("Session"))
      return detail.empty() ? cannot_connect(exit_code) : fmt::format("Connexion impossible : {}", detail);
    return std::string(*msg);
  }
  if (exit_code == 0 || exit_code == 1) return "Session terminée";
  // Once the session had opened, a code such as 131 means the link dropped, not that the server
  // could not be reached at the start.
  if (msg->starts_with("Connexion impossible")) return "Connexion perdue : le serveur ne répond plus";
  return std::string(*msg);
}

}  // namespace calv
