// The folder of the terminal text logs and recordings.
#pragma once

#include <filesystem>
#include <optional>

#include "model/settings.hpp"

namespace calv {

// Settings.term_log_dir trimmed when not empty; else "journaux" beside the data file; else
// (demonstration data) "journaux-sessions" in TMPDIR, or /tmp. Not created here.
std::filesystem::path log_folder(const Settings& settings, const std::optional<std::filesystem::path>& data_file);

}  // namespace calv
