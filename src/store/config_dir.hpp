// Where the configuration folder lives, the one-time move from the folder of the program's
// former name, and the recursive copy that move relies on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace calv {

// The base folder from the environment, read at every call: APPDATA (even empty), else a
// non-empty XDG_CONFIG_HOME, else HOME/.config; nothing when none of them applies.
std::optional<std::filesystem::path> config_base_dir();

// base/"Calvanesse", or nothing. The first call of the process that finds a base folder runs
// migrate_config_dir on it first; concurrent first callers wait until it has finished.
std::optional<std::filesystem::path> config_dir();

// config_dir()/"donnees.json". Other files of the folder are siblings of this path.
std::optional<std::filesystem::path> data_file_path();

// Copies base/"Ambrelouve" to base/"Calvanesse" through base/"Calvanesse.migration" when the
// new folder does not exist and the former one holds a regular "donnees.json". Once the copy
// is in place, the former "donnees.json" and the automatic copies of the former folder go:
// they hold the data set, in clear until protection is turned on, and would stay so for good
// (the new folder's copies are the ones rewritten encrypted). What was done is kept for the
// activity log (take_migration_note). Otherwise silent.
void migrate_config_dir(const std::filesystem::path& base);

// The sentence for the activity log about the last move from the former folder, once; then
// nothing until another move.
std::optional<std::string> take_migration_note();

// Recursive copy that leaves out "instance.lock" and "ai-control.json" at every depth.
// Links are followed for files; folders behind links, pipes, sockets and devices are refused
// without ever being opened for a blocking read. Stops at the first error, returned as text.
Result<void> copy_dir_except(const std::filesystem::path& source,
                             const std::filesystem::path& destination);

// True once a call of config_dir() found a base folder in this process.
bool config_migration_guard_set();

}  // namespace calv
