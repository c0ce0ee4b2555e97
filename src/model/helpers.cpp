#include "model/helpers.hpp"

#include <time.h>
#include <unicode/uchar.h>

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "base/run_output.hpp"
#include "base/utf8.hpp"

namespace calv {

namespace {

bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

// Walks `text` one character at a time; a byte sequence that is not valid UTF-8 comes as
// one character with `valid` false, so callers keep it untouched.
template <typename F>
void for_each_char(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = 0;
    bool valid = decode_utf8(text, pos, cp);
    f(text.substr(start, pos - start), cp, valid);
  }
}

// A path's components the way a path comparison sees them: the root, then each name;
// repeated and trailing separators and inner "." make no difference.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  bool absolute = !path.empty() && path[0] == '/';
  if (absolute) parts.push_back("/");
  std::size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(start, end - start);
    if (!name.empty() && (name != "." || (first && !absolute && start == 0))) parts.push_back(name);
    first = false;
    start = end + 1;
  }
  return parts;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

// Folder keys are names like DOCUMENTS; the program pastes the key into shell code it
// evaluates, so anything else is never handed to it.
bool plausible_folder_key(std::string_view key) {
  if (key.empty()) return false;
  for (unsigned char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Days since 1970-01-01 to the proleptic Gregorian year (H. Hinnant's civil_from_days).
std::int64_t year_of_day(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view trim_white(std::string_view text) {
  std::size_t first = text.size(), last = 0;
  std::size_t at = 0;
  for_each_char(text, [&](std::string_view bytes, char32_t cp, bool valid) {
    if (!valid || !is_white_space(cp)) {
      if (first == text.size()) first = at;
      last = at + bytes.size();
    }
    at += bytes.size();
  });
  if (first == text.size()) return {};
  return text.substr(first, last - first);
}

std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool marked = false;     // a quote was opened in the current argument
  char32_t quote = 0;      // the quote character that is open, 0 when none
  for_each_char(text, [&](std::string_view bytes, char32_t cp, bool valid) {
    if (!valid) {
      current.append(bytes);
    } else if (quote != 0) {
      if (cp == quote) {
        quote = 0;
      } else {
        current.append(bytes);
      }
    } else if (is_white_space(cp)) {
      if (!current.empty() || marked) args.push_back(std::move(current));
      current.clear();
      marked = false;
    } else if (cp == U'\'' || cp == U'"') {
      quote = cp;
      marked = true;
    } else {
      current.append(bytes);
    }
  });
  if (!current.empty() || marked) args.push_back(std::move(current));
  return args;
}

std::string remove_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](std::string_view bytes, char32_t cp, bool valid) {
    if (valid && (cp == U'-' || is_white_space(cp))) return;
    out.append(bytes);
  });
  return out;
}

std::int64_t now_local_timestamp(const Clock& clock) { return clock.now_unix(); }

std::string format_local_time(std::int64_t seconds) {
  std::int64_t day = seconds / 86400;
  if (seconds % 86400 < 0) --day;
  std::int64_t year = year_of_day(day);
  if (year < -262143 || year > 262142) return "-";
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return "-";
  long long local_year = static_cast<long long>(tm.tm_year) + 1900;
  // Years of other than four digits carry their sign, as ISO 8601 wants for them.
  std::string year_text = (local_year >= 0 && local_year <= 9999) ? fmt::format("{:04}", local_year)
                                                                  : fmt::format("{:+05}", local_year);
  return fmt::format("{:02}/{:02}/{} {:02}:{:02}", tm.tm_mday, tm.tm_mon + 1, year_text, tm.tm_hour, tm.tm_min);
}

std::string xdg_user_dir(std::string_view key) {
  const char* home_env = std::getenv("HOME");
  std::string home = home_env ? home_env : "";
  if (!plausible_folder_key(key)) return home;

  SpawnOptions spawn;
  spawn.argv = {"xdg-user-dir", std::string(key)};
  RunOptions run;
  // The answer comes from a small script; one that hangs must not hold up the caller.
  run.timeout = std::chrono::seconds(5);
  run.max_output = 64 * 1024;
  auto result = run_output(std::move(spawn), run);
  if (!result) return home;

  std::string text = sanitize_utf8(result->out);
  std::string_view trimmed = trim_white(text);
  if (trimmed.empty()) return home;
  if (trimmed == home || same_path(trimmed, home)) return home;
  return std::string(trimmed);
}

std::optional<MacAddress> parse_mac(std::string_view text) {
  std::uint8_t digits[12];
  std::size_t count = 0;
  for (unsigned char c : text) {
    int v = hex_value(c);
    if (v >= 0) {
      if (count == 12) return std::nullopt;
      digits[count++] = static_cast<std::uint8_t>(v);
    } else if (c != ':' && c != '-' && c != '.' && c != ' ') {
      return std::nullopt;
    }
  }
  if (count != 12) return std::nullopt;
  MacAddress mac{};
  for (std::size_t i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]);
  return mac;
}

const char* kind_label(EntryKind kind) {
  switch (kind) {
    case EntryKind::Folder: return "Dossier";
    case EntryKind::Rdp: return "Bureau à distance (RDP)";
    case EntryKind::Ssh: return "Terminal SSH";
    case EntryKind::Vnc: return "VNC";
    case EntryKind::Telnet: return "Telnet";
    case EntryKind::Web: return "Navigateur web";
    case EntryKind::PowerShell: return "PowerShell distant";
    case EntryKind::Command: return "Ligne de commande";
    case EntryKind::Credential: return "Identifiant";
    case EntryKind::Tunnel: return "Tunnel de protocole";
    case EntryKind::RustDesk: return "Assistance RustDesk";
  }
  return "";
}

}  // namespace calv
