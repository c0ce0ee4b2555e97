// Names of the files sessions leave behind: "<local stamp>_<session name>.<ext>", the stamp
// "%Y-%m-%d_%H-%M-%S" of the local time, the name made safe for a file name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.hpp"

namespace calv {

// Letters and digits of any script, "-", "_" and "." stay; every other character becomes
// one "_". The length in characters does not change; ill-formed UTF-8 bytes count as one
// character each and become "_".
std::string sanitize_file_stem(std::string_view text);

// The local time of `unix_seconds` on `clock`, formatted with `pattern` made of the
// strftime fields %Y %m %d %H %M %S.
std::string local_time_text(const Clock& clock, std::int64_t unix_seconds, std::string_view pattern);

// "<stamp>_<stem>" with the stem cut to its first 60 characters; the caller adds the
// extension.
std::string stamped_stem(const Clock& clock, std::int64_t unix_seconds, std::string_view name);

// `folder` / "<stamp>_<stem>.<extension>" at the clock's current time.
std::filesystem::path recording_file_name(const std::filesystem::path& folder, std::string_view name,
                                          std::string_view extension, const Clock& clock = system_clock());

// Longer than 20 bytes and starting with "DDDD-DD-DD_DD-DD-DD_" (D an ASCII digit).
bool has_timestamp_prefix(std::string_view name);

}  // namespace calv
