/*
 * Passes whole-file writes to replace_file, a single string going as a list of one piece, and
 * chooses temporary names beside the target.
 */
#include "store/private_file.hpp"

namespace calv {

Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_private_file(path, std::span<const std::string_view>(&bytes, 1));
}

Result<void> write_private_file(const std::filesystem::path& path,
                                std::span<const std::string_view> pieces) {
  std::filesystem::path temporary = path;
  // Appends to the full name: a.json gives a.json.tmp, where temporary_sibling gives a.tmp.
  temporary += ".tmp";
  return replace_file(path, temporary, pieces);
}

std::filesystem::path temporary_sibling(const std::filesystem::path& file) {
  std::filesystem::path tmp = file;
  tmp.replace_extension("tmp");
  return tmp;
}

}  // namespace calv
