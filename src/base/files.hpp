// Reading and replacing whole files in folders that others may write into: nothing here
// blocks on a named pipe, writes through a symbolic link or into a file someone else left.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret.hpp"

namespace calv {

// Replaces `target` with `pieces` (written one after the other) through `temporary`, a
// sibling in the same folder:
//   1. whatever entry is named `temporary` goes, as an entry (a link is never followed, an
//      empty folder is removed, a folder that is not empty stops the operation);
//   2. `temporary` is created anew, exclusively, without following links and without
//      waiting (O_CREAT|O_EXCL|O_NOFOLLOW|O_NONBLOCK), close-on-exec, mode exactly 0600;
//   3. every byte is written and the file synchronised to the device;
//   4. it is renamed over `target` (a link named `target` is replaced, not followed) and the
//      folder is synchronised so that the new name lasts.
// On failure the temporary file is removed and `target` is as it was; the error is the
// system's text "{} (os error {})". The folder must exist.
Result<void> replace_file(const std::filesystem::path& target,
                          const std::filesystem::path& temporary,
                          std::span<const std::string_view> pieces);
Result<void> replace_file(const std::filesystem::path& target,
                          const std::filesystem::path& temporary, std::string_view bytes);

// The error of a whole-file read: the errno (0 when it is not a system error) and its text.
struct ReadError {
  int err = 0;
  std::string text;
};

// Reads a whole file into a SecretString (data files carry secrets in plain form).
// Refuses folders with EISDIR and never blocks on a pipe.
std::expected<SecretString, ReadError> read_whole_file(const std::filesystem::path& path);

// A private folder: created with mode 0700 when missing (its parent must exist); then it must
// be a real folder (not a link) that belongs to us, its mode set back to 0700 when it differs.
// Anything else, a name taken first by someone else included, fails with "{folder} : {system
// error text}".
Result<void> make_private_dir(const std::filesystem::path& folder);

// Follows `path` while it is a symbolic link (relative links from the link's own folder) and
// gives the entry it ends on, which need not exist yet. A loop, or a link that cannot be
// read, gives `path` itself.
std::filesystem::path resolve_final_link(const std::filesystem::path& path);

}  // namespace calv
