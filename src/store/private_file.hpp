// Reading whole files and writing files that hold data or secrets.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "base/secret.hpp"

namespace calv {

// Opens (creating with mode 0600 or truncating), forces mode 0600 whatever the umask or the
// former mode, writes every byte, synchronises data and metadata, and closes on every path.
// The failure is the system's text "{} (os error {})". The containing folder must exist.
// Atomic replacement is the caller's business: write a sibling, then rename it.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);
// The same for content given in consecutive pieces (written one after the other).
Result<void> write_private_file(const std::filesystem::path& path,
                                std::span<const std::string_view> pieces);

// The error of a whole-file read: the errno (0 when it is not a system error) and its text.
struct ReadError {
  int err = 0;
  std::string text;
};

// Reads a whole file into a SecretString (data files carry secrets in plain form).
// Refuses folders with EISDIR and never blocks on a pipe.
std::expected<SecretString, ReadError> read_whole_file(const std::filesystem::path& path);

}  // namespace calv
