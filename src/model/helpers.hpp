// Small stateless helpers shared across the program: argument splitting, identifier
// clean-up, record times, user folders and MAC addresses. Safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "model/entry.hpp"

namespace calv {

using MacAddress = std::array<std::uint8_t, 6>;

// Splits a command-line text into arguments. White space (Unicode White_Space) separates
// arguments outside quotes; an apostrophe or double quote opens a quote that only the same
// character closes, and the text around quotes joins one argument ("" alone is one empty
// argument). No escape character: a backslash is an ordinary character. A quote left open
// runs to the end of the text. Bytes that are not valid UTF-8 are kept as they are.
std::vector<std::string> split_args(std::string_view text);

// The text without its leading and trailing Unicode White_Space (a view into `text`).
std::string_view trim_white(std::string_view text);

// The text without any Unicode White_Space character and without hyphen-minus; other
// dashes stay. Used on peer identifiers typed in groups ("123 456-789").
std::string remove_whitespace(std::string_view text);

// Now as a record time: whole seconds since 1970-01-01 00:00:00 UTC, the fraction dropped.
std::int64_t now_local_timestamp(const Clock& clock = system_clock());

// A record time shown in the local time zone as "%d/%m/%Y %H:%M", or "-" when its date lies
// outside the years -262143 to 262142.
std::string format_local_time(std::int64_t seconds);

// The user folder `key` ("DOCUMENTS", "DOWNLOAD") as the xdg-user-dir program reports it;
// the home folder (HOME, or an empty text) when the program cannot be run, reports nothing
// or reports the home folder itself.
std::string xdg_user_dir(std::string_view key);

// The 6 bytes of a MAC address written with 12 hexadecimal digits and any of the separators
// ':' '-' '.' ' ' anywhere; nullopt for anything else.
std::optional<MacAddress> parse_mac(std::string_view text);

// The kind's name as the window shows it ("Terminal SSH", "Dossier", ...).
const char* kind_label(EntryKind kind);
// Whether double-clicking the entry opens a session (folders and credentials open none).
inline bool opens_session(const Entry& e) { return e.kind != EntryKind::Folder && e.kind != EntryKind::Credential; }

}  // namespace calv
