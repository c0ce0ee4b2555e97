/*
 * Turns environment text into typed values for the screenshot mode. The parsers take the optional
 * text that shot_env gives and keep no state between calls. Unusable text ends as none or as a
 * default, not as an error, so a caller such as the frame count can supply its own fallback.
 */
#include "app/screenshot/screenshot_env.hpp"

#include <cmath>
#include <cstdlib>

#include "base/utf8.hpp"

namespace calv {

std::optional<std::string> shot_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!is_valid_utf8(s)) return std::nullopt;
  return s;
}

std::optional<double> parse_shot_hold(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  // The scan admits digits and one dot, so "5", ".5" and "5." pass while "." and "1.2.3" fail.
  // strtod alone would also take "inf", exponents or trailing text.
  bool digit = false, dot = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  double v = std::strtod(std::string(t).c_str(), nullptr);
  // A very long run of digits can overflow to infinity, a hold that would never end.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> parse_shot_frames(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the next multiplication cannot overflow 64 bits: "4294967296"
    // is refused at its last digit.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::uint8_t shot_settings_page(const std::optional<std::string>& page) {
  if (!page) return 0;
  if (*page == "interface") return 1;
  if (*page == "rdp") return 2;
  if (*page == "terminal") return 3;
  if (*page == "credentials") return 4;
  if (*page == "security") return 5;
  if (*page == "data") return 6;
  return 0;
}

ShotTarget parse_shot_target(std::string_view text) {
  ShotTarget t;
  const std::size_t colon = text.find(':');
  t.host = std::string(text.substr(0, colon));
  if (colon == std::string_view::npos) return t;
  std::string_view port = text.substr(colon + 1);
  if (!port.empty() && port.front() == '+') port.remove_prefix(1);
  if (port.empty()) return t;
  std::uint32_t v = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return t;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    // Returning before the assignment keeps 3389: "host:65536" exceeds the limit at its last
    // digit.
    if (v > 0xFFFF) return t;
  }
  t.port = static_cast<std::uint16_t>(v);
  return t;
}

SecretString shot_password() {
  const char* v = std::getenv("ZV_SHOT_PASSWORD");
  if (!v || !is_valid_utf8(v)) return SecretString(kDefaultShotPassword);
  return SecretString(std::string_view(v));
}

EntryKind shot_quick_kind(const std::optional<std::string>& kind) {
  // An empty optional equals no string, so an unset kind falls through to Web, as an unknown one
  // does.
  if (kind == "rdp") return EntryKind::Rdp;
  if (kind == "ssh") return EntryKind::Ssh;
  if (kind == "vnc") return EntryKind::Vnc;
  if (kind == "telnet") return EntryKind::Telnet;
  return EntryKind::Web;
}

}  // namespace calv
