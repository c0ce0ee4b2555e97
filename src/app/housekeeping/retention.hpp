// The retention clean-up of the session text logs: files named after their start time
// ("%Y-%m-%d_%H-%M-%S_…") in one folder, deleted when too old or when they take too much
// room. Any other file is left alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace calv {

// Whether a file name is one the clean-up may delete: longer than 20 bytes and starting with
// the time stamp followed by an underscore.
bool retention_name(std::string_view name);

// Deletes, oldest first, the files older than max(keep_days, 1) days by the wall clock
// `now_unix`, and those needed to bring the total under max(max_mb, 1) MiB. Returns how many
// were deleted. An unreadable folder deletes nothing.
std::size_t retention_cleanup(const std::filesystem::path& folder, std::uint32_t keep_days, std::uint32_t max_mb,
                              std::int64_t now_unix);

// The body of the detached clean-up thread.
std::size_t retention_cleanup_thread(std::filesystem::path folder, std::uint32_t keep_days, std::uint32_t max_mb);

}  // namespace calv
