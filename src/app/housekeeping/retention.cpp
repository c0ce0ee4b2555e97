/*
 * Deletes files that are too old from one folder, then the oldest of the rest until the total fits
 * the size limit. The files are gathered and sorted by modification time first, so a single pass
 * serves both limits. Only regular files directly in the folder whose names pass retention_name
 * are counted or removed.
 */
#include "app/housekeeping/retention.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include "session/record/record_names.hpp"

namespace calv {

namespace fs = std::filesystem;

bool retention_name(std::string_view n) { return has_timestamp_prefix(n); }

std::size_t retention_cleanup(const fs::path& folder, std::uint32_t keep_days, std::uint32_t max_mb,
                              std::int64_t now_unix) {
  struct Item {
    fs::path path;
    std::int64_t sec = 0;
    long nsec = 0;
    std::uint64_t size = 0;
  };
  std::vector<Item> items;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (!retention_name(p.filename().string())) continue;
    struct stat st{};
    // lstat does not follow links, so a symbolic link is not taken for a regular file and stays.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    items.push_back({p, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<std::uint64_t>(st.st_size)});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.sec != b.sec ? a.sec < b.sec : a.nsec < b.nsec;
  });
  // A limit of 0 counts as one day or one mebibyte, so it cannot empty the folder by itself.
  const std::int64_t max_age = static_cast<std::int64_t>(std::max<std::uint32_t>(keep_days, 1)) * 86400;
  const std::uint64_t max_bytes = static_cast<std::uint64_t>(std::max<std::uint32_t>(max_mb, 1)) * 1048576ull;
  std::uint64_t total = 0;
  for (const Item& i : items) total += i.size;
  std::size_t deleted = 0;
  for (const Item& i : items) {
    // A file dated in the future is never too old.
    const bool too_old = i.sec < now_unix && now_unix - i.sec > max_age;
    // With a limit of 10 MiB and recent files of 6, 5 and 4 MiB, oldest first, the total of 15
    // costs the first one; the 9 left fit and stay.
    if (!too_old && total <= max_bytes) continue;
    std::error_code rm;
    // A file that could not be removed stays in the total, so newer ones may go in its place.
    if (fs::remove(i.path, rm) && !rm) {
      total -= i.size;
      ++deleted;
    }
  }
  return deleted;
}

std::size_t retention_cleanup_thread(fs::path folder, std::uint32_t keep_days, std::uint32_t max_mb) {
  return retention_cleanup(folder, keep_days, max_mb, static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace calv
