#include "app/quick_connect_parse.hpp"

#include <string>

#include "model/helpers.hpp"
#include "model/tree_ops.hpp"

namespace calv {

std::optional<std::uint16_t> parse_quick_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<Entry> quick_connect_entry(std::string_view input, EntryKind kind) {
  const std::string_view text = trim_white(input);
  if (text.empty()) return std::nullopt;

  // Every field blank, then what a quick connection sets.
  Entry e;
  e.kind = kind;
  e.name = std::string(text);
  e.port = default_port(kind);
  e.rdp_width = 1920;
  e.rdp_height = 1080;

  switch (kind) {
    case EntryKind::Web:
      e.url = text.starts_with("http") ? std::string(text) : "https://" + std::string(text);
      break;
    case EntryKind::RustDesk:
      e.host = remove_whitespace(text);
      break;
    default: {
      std::string_view rest = text;
      if (const std::size_t at = rest.find('@'); at != std::string_view::npos) {
        e.username = std::string(rest.substr(0, at));
        rest.remove_prefix(at + 1);
      }
      e.host = std::string(rest);
      const std::size_t colon = rest.rfind(':');
      // A bare IPv6 address holds several colons and no brackets: its last group is no port.
      const bool bare_ipv6 = !rest.starts_with('[') && colon != std::string_view::npos &&
                             rest.find(':') != colon;
      if (colon != std::string_view::npos && !bare_ipv6) {
        if (const auto port = parse_quick_port(rest.substr(colon + 1))) {
          e.port = *port;
          e.host = std::string(rest.substr(0, colon));
        }
      }
      // The brackets only set the address apart from the port: the clients want it bare.
      if (e.host.size() > 2 && e.host.front() == '[' && e.host.back() == ']')
        e.host = e.host.substr(1, e.host.size() - 2);
      break;
    }
  }
  return e;
}

}  // namespace calv
