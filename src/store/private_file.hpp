// Writing files that hold data or secrets; whole-file reads (base/files.hpp).
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "base/files.hpp"
#include "base/result.hpp"

namespace calv {

// Replaces `path` atomically with a private file (mode exactly 0600 whatever the umask,
// synchronised, close-on-exec): the bytes go into a fresh sibling named `path` + ".tmp",
// created exclusively without following links or blocking, which is then renamed over
// `path` (see replace_file). The failure is the system's text "{} (os error {})"; `path`
// is then as it was. The containing folder must exist.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);
// The same for content given in consecutive pieces (written one after the other).
Result<void> write_private_file(const std::filesystem::path& path,
                                std::span<const std::string_view> pieces);

// A file's sibling with the extension "tmp" (donnees.json -> donnees.tmp): where the data
// file and the automatic copies are written before they are renamed into place.
std::filesystem::path temporary_sibling(const std::filesystem::path& file);

}  // namespace calv
