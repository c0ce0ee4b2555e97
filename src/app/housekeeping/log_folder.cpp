#include "app/housekeeping/log_folder.hpp"

#include <cstdlib>

#include "model/helpers.hpp"

namespace calv {

std::filesystem::path log_folder(const Settings& settings, const std::optional<std::filesystem::path>& data_file) {
  std::string_view dir = trim_white(settings.term_log_dir);
  if (!dir.empty()) return std::filesystem::path(std::string(dir));
  if (data_file && data_file->has_parent_path()) return data_file->parent_path() / "journaux";
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  return base / "journaux-sessions";
}

}  // namespace calv
