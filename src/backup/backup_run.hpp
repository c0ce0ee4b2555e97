// Copies of the data set at a backup destination: the dated copy and the latest copy, the
// rotation of old dated copies, the write test and the fetch of the latest copy, and which
// destinations are due. Each call blocks for the whole transfer: callers run it on a thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "model/backup_dest.hpp"

namespace calv {

inline constexpr std::string_view kLatestBackupName = "calvanesse-derniere.calvanesse";

// "calvanesse-YYYY-MM-DD_HH-MM.calvanesse" from the local time of `unix_seconds`.
std::string dated_backup_name(const Clock& clock, std::int64_t unix_seconds);
// A dated copy's name, exactly; the latest copy and the person's own exports are not.
bool is_rotation_candidate(std::string_view name);

// The address of one file on a curl destination: the address trimmed, without trailing '/',
// then '/' and the name (nothing percent-encoded).
std::string target_file_url(std::string_view url, std::string_view name);
// The rclone path of one file: "nas:" + name, "nas:dir/" + name; the folder for an empty name.
std::string rclone_remote_path(std::string_view remote, std::string_view name);

// A private file (0600) "calvanesse-<16 hex>.tmp" in TMPDIR (or /tmp) holding the bytes.
Result<std::filesystem::path> write_backup_temp_file(std::string_view bytes);
// Deletes the oldest dated copies in `folder` beyond `keep`; how many were deleted.
std::size_t rotate_folder_backups(const std::filesystem::path& folder, std::size_t keep);

// One backup of `bytes` to the destination: the summary "<dated name> (<n> Ko)[, <k>
// ancienne(s) supprimée(s)]" or the reason.
Result<std::string> run_backup(const Target& target, std::string_view bytes, const Clock& clock = system_clock());
// Puts a small file at the destination; the sentence that says so, or the reason.
Result<std::string> backup_write_test(const Target& target);
// The bytes of the destination's latest copy, or the reason.
Result<SecretString> restore_latest_backup(const Target& target);

// The destinations due at `now` (seconds since 1970 UTC), in list order.
std::vector<std::uint64_t> collect_due_backup_targets(const std::vector<Target>& targets, std::int64_t now);
// The destinations backed up when the window closes, in list order.
std::vector<std::uint64_t> collect_exit_backup_targets(const std::vector<Target>& targets);

}  // namespace calv
