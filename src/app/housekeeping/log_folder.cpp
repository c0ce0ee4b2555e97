/*
 * Picks the log folder from the setting, the data file's parent or the temporary folder, in that
 * order, and prepares it only in the last case.
 */
#include "app/housekeeping/log_folder.hpp"

#include "launch/temp_dir.hpp"
#include "model/helpers.hpp"

namespace calv {

namespace {

// True exactly when log_folder falls through to its last choice, so the conditions in both have to
// change together.
bool private_fallback(const Settings& settings, const std::optional<std::filesystem::path>& data_file) {
  return trim_white(settings.term_log_dir).empty() && !(data_file && data_file->has_parent_path());
}

}  // namespace

std::filesystem::path log_folder(const Settings& settings, const std::optional<std::filesystem::path>& data_file) {
  std::string_view dir = trim_white(settings.term_log_dir);
  if (!dir.empty()) return std::filesystem::path(std::string(dir));
  // A bare file name has no parent path and is treated like no data file at all.
  if (data_file && data_file->has_parent_path()) return data_file->parent_path() / "journaux";
  return std::filesystem::path(app_temp_dir_path()) / "journaux-sessions";
}

Result<std::filesystem::path> usable_log_folder(const Settings& settings,
                                                const std::optional<std::filesystem::path>& data_file) {
  if (private_fallback(settings, data_file)) {
    auto tmp = app_temp_dir();
    if (!tmp) return fail(tmp.error());
  }
  return log_folder(settings, data_file);
}

}  // namespace calv
