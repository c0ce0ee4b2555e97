// Automatic copies of the data file: "sauvegardes/donnees-YYYYmmdd-HHMMSS.json" beside it,
// the ten newest kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace calv {

inline constexpr std::size_t kMaxAutomaticCopies = 10;

struct BackupInfo {
  std::filesystem::path path;
  std::string label;        // "%d/%m/%Y %H:%M:%S", the wall-clock values of the file name
  std::uint64_t size = 0;   // of the entry itself (links not followed); 0 when unknown
};

// Copies the data file as it is on disk (mode 0600, synchronised), named after the local
// time of `clock`, then rotates down to ten copies. The copy is written under the same name
// with the extension "tmp" and renamed only once complete, so a failed copy leaves nothing.
// The new copy's path, or nothing; silent.
std::optional<std::filesystem::path> backup_data_file(const std::filesystem::path& data_file,
                                                      const Clock& clock = system_clock());
// The same, telling why a copy could not be made: the system's text "{} (os error {})".
Result<std::filesystem::path> copy_data_file(const std::filesystem::path& data_file,
                                             const Clock& clock = system_clock());

// The copies beside `data_file`, newest first; unmatched or unparsable names are left out.
std::vector<BackupInfo> list_data_file_backups(const std::filesystem::path& data_file);

// Removes the copies' temporary files ("donnees-….tmp") that a copy cut short by a crash or a
// kill left in the copies' folder: they may hold the data in clear and are never listed. Only
// for the holder of the single-instance lock, whose own copies are never under way then.
// Silent.
void remove_copy_leftovers(const std::filesystem::path& data_file);

}  // namespace calv
