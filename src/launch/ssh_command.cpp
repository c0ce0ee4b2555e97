#include "launch/ssh_command.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "model/helpers.hpp"
#include "store/config_dir.hpp"

namespace calv {
namespace {

constexpr std::string_view kRefusedOption = "Option SSH refusée pour des raisons de sécurité : {}";

// The one-letter options of the ssh client that take a value, as its option parser knows them.
constexpr std::string_view kValueLetters = "bceilmopBDEFIJLOPQRSwW";
// The options the entry may not give: another configuration file, a PKCS#11 library, a log file,
// a connection-sharing socket.
constexpr std::string_view kRefusedLetters = "FIES";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Each comma-separated part of the trimmed jump text must be a safe host text whose user and
// host do not start with a hyphen (the client hands them to another client); the result is the
// jump text without its blanks.
Result<std::string> checked_jump(std::string_view jump, std::string_view error) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = jump.find(',', start);
    const std::string_view part =
        trim_white(jump.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    const std::size_t at = part.rfind('@');
    const std::string_view host = at == std::string_view::npos ? part : part.substr(at + 1);
    if (!is_safe_host_text(part) || part.front() == '-' || host.empty() || host.front() == '-')
      return fail(std::string(error));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::string compact;
  for (const char c : jump)
    if (c != ' ') compact.push_back(c);
  return compact;
}

bool is_forward_spec_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view(".:-_[]/*").find(c) != std::string_view::npos;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The words "-L"/"-R"/"-D" and the forwarded addresses for every forward line, in order.
Result<std::vector<std::string>> forward_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string_view raw = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = trim_white(raw);
    if (line.empty() || line.front() == '#') continue;

    std::string_view rest = line;
    while (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
    std::size_t blank = 0;
    while (blank < rest.size() && !is_white(rest[blank])) ++blank;
    std::string kind = "L";
    std::string_view spec = line;
    if (blank < rest.size()) {
      kind = std::string(rest.substr(0, blank));
      for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      spec = trim_white(rest.substr(blank + 1));
    }
    if (kind != "L" && kind != "R" && kind != "D")
      return fail(fmt::format("Redirection de port invalide : « {} » (L, R ou D attendu)", line));
    bool valid = !spec.empty();
    for (const char c : spec) valid = valid && is_forward_spec_char(c);
    if (!valid) return fail(fmt::format("Redirection de port invalide : « {} »", line));
    words.push_back("-" + kind);
    words.emplace_back(spec);
  }
  return words;
}

// The characters of a host name or address, the only ones a host key alias may hold: the alias
// starts each line the client appends to its known-hosts file.
bool is_host_name_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c == '.' || c == '-' || c == '_' || c == ':';
}

bool is_under(const std::filesystem::path& path, const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing separator of a folder written with one
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path out = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::path() : out;
}

// A known-hosts file the client may append new host keys to. The client writes a line
// "{host or alias} {key type} {key}" at the end of the first file, creating it, so a file it
// may name is one nothing runs or reads as a configuration:
// - "none" or /dev/null;
// - otherwise an absolute path or one starting with "~/", with no "%" or "$" (the client
//   expands its own tokens and variables there) and no "." or ".." step, that lies, once every
//   link in it is resolved (a link to ~/.bashrc placed in an allowed folder is refused), under
//   ~/.ssh, the program's configuration folder or the temporary folder ($TMPDIR, else /tmp).
bool is_allowed_known_hosts_file(std::string_view file) {
  if (file == "none" || file == "/dev/null") return true;
  if (file.find_first_of("%$\"'\\") != std::string_view::npos) return false;
  // The client expands "~" to the account's home folder, not to $HOME.
  const passwd* account = ::getpwuid(::getuid());
  const char* home = account ? account->pw_dir : nullptr;
  std::filesystem::path path;
  if (file.starts_with("~/")) {
    if (!home || *home != '/') return false;
    path = std::filesystem::path(home) / std::string(file.substr(2));
  } else if (file.starts_with("/")) {
    path = std::string(file);
  } else {
    return false;
  }
  for (const auto& step : path)
    if (step == "." || step == "..") return false;
  const std::filesystem::path real = resolved(path);
  if (real.empty()) return false;
  std::vector<std::filesystem::path> folders;
  if (home && *home == '/') folders.push_back(resolved(std::filesystem::path(home) / ".ssh"));
  if (const auto base = config_base_dir()) folders.push_back(resolved(*base / "Calvanesse"));
  const char* tmp = std::getenv("TMPDIR");
  folders.push_back(resolved(tmp && *tmp == '/' ? tmp : "/tmp"));
  for (const auto& folder : folders)
    if (is_under(real, folder)) return true;
  return false;
}

// A client option "Name=value" or "Name value" (the text after -o) that is refused for its
// value: a host key alias outside host-name characters, a known-hosts file outside the places
// above, or a jump host that is not a plain host text.
bool is_refused_option_value(std::string_view option) {
  std::size_t end = 0;
  while (end < option.size() && option[end] != '=' && !is_white(option[end])) ++end;
  const std::string name = lower(option.substr(0, end));
  std::string_view value = option.substr(end);
  while (!value.empty() && is_white(value.front())) value.remove_prefix(1);
  if (!value.empty() && value.front() == '=') value.remove_prefix(1);
  value = trim_white(value);
  if (name == "hostkeyalias") {
    if (value.empty()) return true;
    for (const char c : value)
      if (!is_host_name_char(c)) return true;
    return false;
  }
  if (name == "userknownhostsfile" || name == "globalknownhostsfile") {
    if (value.empty()) return true;
    std::size_t start = 0;
    while (start < value.size()) {
      std::size_t stop = start;
      while (stop < value.size() && !is_white(value[stop])) ++stop;
      if (stop > start && !is_allowed_known_hosts_file(value.substr(start, stop - start))) return true;
      start = stop + 1;
    }
    return false;
  }
  if (name == "proxyjump") return value != "none" && !checked_jump(value, {});
  return false;
}

}  // namespace

std::string shell_quote(std::string_view word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

bool is_refused_ssh_word(std::string_view word) {
  static constexpr std::array<std::string_view, 11> kRefused = {
      "proxycommand",   "localcommand",        "permitlocalcommand", "knownhostscommand",
      "pkcs11provider", "securitykeyprovider", "xauthlocation",      "smartcarddevice",
      "controlpath",    "controlmaster",       "streamlocalbindunlink"};
  const std::string low = lower(word);
  for (const std::string_view r : kRefused)
    if (low.find(r) != std::string::npos) return true;
  return false;
}

bool is_refused_ssh_option(std::string_view option) {
  return is_refused_ssh_word(option) || is_refused_option_value(option);
}

std::string first_refused_ssh_word(const std::vector<std::string>& words) {
  char value_of = 0;  // the letter whose value is this word, the previous word having ended with it
  for (const std::string& word : words) {
    if (is_refused_ssh_word(word)) return word;
    if (value_of != 0) {
      if (value_of == 'o' && is_refused_option_value(word)) return word;
      if (value_of == 'J' && !checked_jump(word, {})) return word;
      value_of = 0;
      continue;
    }
    // A word that is not an option (a lone "-", or no leading hyphen) or the end marker "--".
    if (word.size() < 2 || word[0] != '-' || word == "--") continue;
    for (std::size_t i = 1; i < word.size(); ++i) {
      const char letter = word[i];
      if (kRefusedLetters.find(letter) != std::string_view::npos) return word;
      if (kValueLetters.find(letter) != std::string_view::npos) {
        if (i + 1 == word.size()) {
          value_of = letter;
        } else {
          const std::string_view value = std::string_view(word).substr(i + 1);
          if (letter == 'o' && is_refused_option_value(value)) return word;
          if (letter == 'J' && !checked_jump(value, {})) return word;
        }
        break;
      }
    }
  }
  return {};
}

Result<std::string> ssh_command_line(const Entry& entry, std::string_view client, std::string_view user,
                                     std::string_view host, std::uint16_t port) {
  // The caller checked the characters; a name that reads as an option is refused here too.
  if (host.empty() || host.front() == '-') return fail("Nom d'hôte vide ou invalide");
  if (!user.empty() && user.front() == '-') return fail("Nom d'utilisateur invalide");
  std::string cmd = fmt::format("{} -p {} -o ServerAliveInterval=30", shell_quote(client), port);

  const std::string_view key = trim_white(entry.key_file);
  if (!key.empty()) cmd += " -i " + shell_quote(key);

  const std::string_view jump = trim_white(entry.ssh_jump);
  if (!jump.empty()) {
    auto checked = checked_jump(jump, "Hôte de rebond invalide (forme attendue : utilisateur@hôte:port)");
    if (!checked) return fail(checked.error());
    cmd += " -J " + shell_quote(*checked);
  }

  auto forwards = forward_words(entry.ssh_forwards);
  if (!forwards) return fail(forwards.error());
  for (const std::string& word : *forwards) cmd += " " + shell_quote(word);

  const std::vector<std::string> extra = split_args(entry.extra_args);
  if (const std::string refused = first_refused_ssh_word(extra); !refused.empty())
    return fail(fmt::format(kRefusedOption, refused));
  for (const std::string& word : extra) cmd += " " + shell_quote(word);

  const std::string destination =
      user.empty() ? std::string(host) : fmt::format("{}@{}", user, host);
  cmd += " -- " + shell_quote(destination);
  return cmd;
}

Result<std::vector<std::string>> sftp_command_args(const Entry& entry, std::string_view user) {
  const std::string_view host = trim_white(entry.host);
  if (!is_safe_host_text(host) || host.front() == '-') return fail("Nom d'hôte vide ou invalide");
  if (!user.empty() && (!is_safe_host_text(user) || user.front() == '-'))
    return fail("Nom d'utilisateur invalide");

  std::vector<std::string> args = {"-P", std::to_string(entry.port == 0 ? 22 : entry.port), "-o",
                                   "ServerAliveInterval=30"};
  const std::string_view key = trim_white(entry.key_file);
  if (!key.empty()) {
    args.emplace_back("-i");
    args.emplace_back(key);
  }
  const std::string_view jump = trim_white(entry.ssh_jump);
  if (!jump.empty()) {
    auto checked = checked_jump(jump, "Hôte de rebond invalide");
    if (!checked) return fail(checked.error());
    args.emplace_back("-J");
    args.push_back(std::move(*checked));
  }

  const std::vector<std::string> words = split_args(entry.extra_args);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string value;
    if (words[i] == "-o") {
      if (i + 1 == words.size()) break;
      value = words[++i];
    } else if (words[i].size() > 2 && words[i].starts_with("-o")) {
      value = words[i].substr(2);
    } else {
      continue;
    }
    if (is_refused_ssh_option(value)) return fail(fmt::format(kRefusedOption, value));
    args.emplace_back("-o");
    args.push_back(std::move(value));
  }

  args.emplace_back("--");
  args.push_back(user.empty() ? std::string(host) : fmt::format("{}@{}", user, host));
  return args;
}

}  // namespace calv
