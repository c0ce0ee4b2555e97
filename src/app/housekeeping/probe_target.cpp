/*
 * Works out the host and port to probe for an entry, from its host field or by cutting its web
 * address apart.
 */
#include "app/housekeeping/probe_target.hpp"

#include <string_view>

#include "model/helpers.hpp"
#include "model/tree_ops.hpp"

namespace calv {

namespace {

// A port as Rust's u16 parser reads it: decimal digits, optionally after one '+'.
std::optional<std::uint16_t> parse_port(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Five digits at most keep the sum far from overflowing: "00080" gives 80, "000080" is refused.
  if (s.empty() || s.size() > 5) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

ProbeTarget web_target(std::string_view url) {
  url = trim_white(url);
  const std::uint16_t def = url.starts_with("https://") ? 443 : 80;
  while (url.starts_with("https://")) url.remove_prefix(8);
  while (url.starts_with("http://")) url.remove_prefix(7);
  std::string_view host = url.substr(0, url.find('/'));
  // "h:8443/x" gives h and 8443. When the text after the last colon is no port, as in "h:abc", it
  // stays in the host and the default applies.
  if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (auto port = parse_port(host.substr(colon + 1))) return {std::string(host.substr(0, colon)), *port};
  }
  return {std::string(host), def};
}

}  // namespace

bool probe_kind(EntryKind kind) { return connects_to_host(kind) || kind == EntryKind::Web; }

std::optional<ProbeTarget> probe_target(const Entry& entry) {
  ProbeTarget t;
  if (connects_to_host(entry.kind)) {
    t.host = std::string(trim_white(entry.host));
    t.port = effective_port(entry);
  } else if (entry.kind == EntryKind::Web) {
    t = web_target(entry.url);
  } else {
    return std::nullopt;
  }
  // An address ending in ":0" parses as a port and is turned down here.
  if (t.host.empty() || t.port == 0) return std::nullopt;
  return t;
}

}  // namespace calv
