// The text typed in the quick-connect field turned into a temporary entry of the chosen kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/entry.hpp"

namespace calv {

// A port written as an unsigned 16-bit decimal number: digits only, an optional leading '+',
// at least one digit, no overflow.
std::optional<std::uint16_t> parse_quick_port(std::string_view text);

// The temporary entry for `input` (trimmed) and `kind`: id 0, no parent, every text empty,
// every number 0 and every flag off except the name (the trimmed input), the kind's default
// port and a 1920x1080 RDP size, then by kind:
// - Web: the url, the input itself when it begins with "http", else "https://{input}";
// - RustDesk: the host, the input without its blanks and hyphens ("123 456 789" is one id);
// - any other: [user@]host[:port], the user ending at the first '@', the port after the last
//   ':' when it is a number (else the colon stays in the host and the default port stays). An
//   IPv6 address takes a port only between brackets ("[::1]:2222" gives the host "::1" and the
//   port 2222); written bare ("fe80::1") it is the host as a whole.
// Nothing (nullopt) for an input that is empty or only blanks.
std::optional<Entry> quick_connect_entry(std::string_view input, EntryKind kind);

}  // namespace calv
