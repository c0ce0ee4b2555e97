/*
 * Makes dated copies of the data file in a folder beside it, lists them and trims the oldest.
 * copy_data_file writes the new copy, then relies on the newest-first order of
 * list_data_file_backups to drop entries from the back; backup_data_file is the same without the
 * error text. The stamp in the file name decides a copy's age, and file modification times play no
 * part.
 */
#include "store/backups.hpp"

#include <dirent.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "store/private_file.hpp"

namespace calv {

namespace fs = std::filesystem;

namespace {

struct Stamp {
  int year, month, day, hour, minute, second;
};

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, which parse_stamp checks before calling. February has 29 days in 2024
// and 2000, but 28 in 2023 and 1900.
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// "YYYYmmdd-HHMMSS", every field at its full width and the whole a real date and time.
std::optional<Stamp> parse_stamp(std::string_view s) {
  if (s.size() != 15 || s[8] != '-') return std::nullopt;
  // Gives -1 as soon as a character is not a digit, signs and spaces included, and the range
  // checks below refuse that value in whichever field it turns up.
  auto num = [&](std::size_t pos, std::size_t len) -> int {
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  // "20240229-134501" gives 2024, 2, 29, 13, 45, 1 and passes; "20230229-134501" fails on the day.
  Stamp t{num(0, 4), num(4, 2), num(6, 2), num(9, 2), num(11, 2), num(13, 2)};
  if (t.year < 0 || t.month < 1 || t.month > 12 || t.day < 1) return std::nullopt;
  if (t.day > days_in_month(t.year, t.month)) return std::nullopt;
  if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 ||
      t.second > 59)
    return std::nullopt;
  return t;
}

}  // namespace

std::vector<BackupInfo> list_data_file_backups(const fs::path& data_file) {
  std::vector<BackupInfo> out;
  if (!data_file.has_parent_path()) return out;
  const fs::path folder = data_file.parent_path() / "sauvegardes";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  std::vector<std::pair<std::string, BackupInfo>> found;
  while (struct dirent* ent = ::readdir(dir)) {
    std::string name = sanitize_utf8(ent->d_name);
    constexpr std::string_view prefix = "donnees-", suffix = ".json";
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
      continue;
    // The fixed parts take 8 and 5 characters, so a 28-character name leaves the 15 that
    // parse_stamp wants.
    std::string stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    auto t = parse_stamp(stamp);
    if (!t) continue;
    BackupInfo info;
    // Built from the raw entry name, since the sanitised one serves only for matching.
    info.path = folder / ent->d_name;
    info.label = fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", t->day, t->month, t->year,
                             t->hour, t->minute, t->second);
    struct stat st {};
    info.size = ::lstat(info.path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    found.emplace_back(std::move(stamp), std::move(info));
  }
  ::closedir(dir);
  // Stamps have a fixed width with the largest unit first, so text order is time order:
  // "20231231-235959" comes before "20240101-000000".
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::reverse(found.begin(), found.end());
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

void remove_copy_leftovers(const fs::path& data_file) {
  if (!data_file.has_parent_path()) return;
  const fs::path folder = data_file.parent_path() / "sauvegardes";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // Names are gathered first and removed after closedir, so the folder does not change while it is
  // being read.
  std::vector<fs::path> leftovers;
  while (struct dirent* ent = ::readdir(dir)) {
    const std::string_view name = ent->d_name;
    if (name.starts_with("donnees-") && name.ends_with(".tmp")) leftovers.push_back(folder / ent->d_name);
  }
  ::closedir(dir);
  // The entry itself goes, whatever it is (a link is removed, never followed).
  for (const fs::path& p : leftovers) ::unlink(p.c_str());
}

std::optional<fs::path> backup_data_file(const fs::path& data_file, const Clock& clock) {
  auto copy = copy_data_file(data_file, clock);
  if (!copy) return std::nullopt;
  return std::move(*copy);
}

Result<fs::path> copy_data_file(const fs::path& data_file, const Clock& clock) {
  // A bare file name gives no folder to put copies in and is reported as a missing file.
  if (!data_file.has_parent_path()) return fail(os_error_text(ENOENT));
  // Read before the folder is created, so an unreadable data file does not leave an empty copies
  // folder behind.
  auto bytes = read_whole_file(data_file);
  if (!bytes) return fail(bytes.error().text);
  const fs::path folder = data_file.parent_path() / "sauvegardes";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  const std::int64_t now = clock.now_unix();
  // Shifting by the local offset and then splitting as UTC yields local wall-clock fields: 12:00
  // UTC with an offset of 7200 is named 14:00.
  const std::time_t local = static_cast<std::time_t>(now + clock.local_offset(now));
  std::tm tm{};
  if (!gmtime_r(&local, &tm)) return fail(os_error_text(EOVERFLOW));
  // Two copies made within the same second get the same name.
  const fs::path copy =
      folder / fmt::format("donnees-{:04}{:02}{:02}-{:02}{:02}{:02}.json", tm.tm_year + 1900,
                           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Written under "donnees-<stamp>.tmp", which the listing never shows, and renamed only
  // once complete: a failed copy leaves nothing that could count in the rotation.
  if (auto written = replace_file(copy, temporary_sibling(copy), bytes->view()); !written)
    return fail(written.error());
  auto listed = list_data_file_backups(data_file);
  // With eleven copies listed, one pass removes the last, which is the oldest.
  while (listed.size() > kMaxAutomaticCopies) {
    fs::remove(listed.back().path, ec);  // a failed deletion still counts as done
    listed.pop_back();
  }
  return copy;
}

}  // namespace calv
