// The folder of the terminal text logs and recordings.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.hpp"
#include "model/settings.hpp"

namespace calv {

// Settings.term_log_dir trimmed when not empty; else "journaux" beside the data file; else
// (demonstration data) "journaux-sessions" in the program's private temporary folder
// (per user, 0700), never in a shared folder whose name others can guess. Not created here.
std::filesystem::path log_folder(const Settings& settings, const std::optional<std::filesystem::path>& data_file);

// The same folder, ready to be written: without a data file the private temporary folder is
// created and checked first (another user's folder or link under its name is refused).
Result<std::filesystem::path> usable_log_folder(const Settings& settings,
                                                const std::optional<std::filesystem::path>& data_file);

}  // namespace calv
