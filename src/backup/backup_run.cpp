/*
 * Stores one byte string at a destination twice, under a dated name and then under the fixed
 * latest name, and picks the destinations whose turn has come. run_backup chooses between a local
 * folder, the rclone program and libcurl; the last two transfer files, so the bytes first go into
 * a private temp file that is removed once the transfers end. Old dated copies are then pruned for
 * folders and rclone, not for curl. The write test and the restore split the same three ways.
 */
#include "backup/backup_run.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "backup/curl_transfer.hpp"
#include "backup/rclone.hpp"
#include "backup/whole_set.hpp"
#include "base/files.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "model/helpers.hpp"
#include "store/private_file.hpp"

namespace calv {

namespace {

constexpr std::string_view kTestFileName = "calvanesse-test.txt";
constexpr std::string_view kTestBytes = "Calvanesse : test d'ecriture";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string size_text(std::size_t length, std::size_t deleted, std::string_view name) {
  std::string summary = fmt::format("{} ({} Ko)", name, size_in_kib(length));
  if (deleted > 0) summary += fmt::format(", {} ancienne(s) supprimée(s)", deleted);
  return summary;
}

// An empty TMPDIR counts as unset; taken literally it would put temp files in the current
// directory.
std::filesystem::path temp_folder() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? std::filesystem::path(t) : std::filesystem::path("/tmp");
}

// Creates the folder and its parents; the system's text on failure.
Result<void> make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // The return value is false for a folder that already exists, so only the error code tells a
  // failure.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  return {};
}

std::string path_text(const std::filesystem::path& p) { return sanitize_utf8(p.native()); }

// The error_code overload keeps a failed removal from throwing; the transfer's own outcome is what
// gets reported.
void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

// The rclone listing's dated copies, oldest first.
std::vector<std::string> listed_candidates(std::string_view listing) {
  // The line views below point into this string, so it must live until the kept names are copied.
  const std::string text = sanitize_utf8(listing);
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white(line);
    // This filter decides what may be deleted later: the latest copy, the test file and foreign
    // files never enter the list.
    if (is_rotation_candidate(line)) names.emplace_back(line);
    start = end + 1;
  }
  // The stamp has a fixed width and runs from year to minute, so text order is time order:
  // 2024-09-30_23-59 sorts before 2024-10-01_00-00.
  std::sort(names.begin(), names.end());
  // A name listed twice would count twice against the number to keep: with keep 2, the list A, B,
  // B would lose A although only two distinct names exist.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The dated copy goes first and each step needs the previous one, so a failed dated write leaves
// the latest copy untouched and nothing is rotated before both are written.
Result<std::string> backup_to_folder(const Target& target, std::string_view bytes, const std::string& dated) {
  const std::filesystem::path folder(std::string(trim_white(target.url)));
  if (auto made = make_folder(folder); !made)
    return std::unexpected(fmt::format("dossier inaccessible ({}) : {}", path_text(folder), made.error()));
  if (auto w = write_private_file(folder / dated, bytes); !w) return std::unexpected(w.error());
  if (auto w = write_private_file(folder / std::string(kLatestBackupName), bytes); !w) return std::unexpected(w.error());
  // A keep of 0 is raised to 1, so rotation leaves at least one dated copy.
  const std::size_t deleted = rotate_folder_backups(folder, std::max<std::uint32_t>(target.keep, 1));
  return size_text(bytes.size(), deleted, dated);
}

Result<std::string> backup_through_curl(const Target& target, std::string_view bytes, const std::string& dated) {
  Result<std::filesystem::path> temp = write_backup_temp_file(bytes);
  if (!temp) return std::unexpected(temp.error());
  Result<std::uint16_t> sent = curl_transfer(target, target_file_url(target.url, dated), *temp, std::nullopt);
  // The latest copy is replaced only after the dated upload succeeded. The second result
  // overwrites the first, so one check below covers both.
  if (sent) sent = curl_transfer(target, target_file_url(target.url, kLatestBackupName), *temp, std::nullopt);
  // Removed before the result is examined, so that failure and success both clean up.
  remove_quietly(*temp);
  if (!sent) return std::unexpected(sent.error());
  return size_text(bytes.size(), 0, dated);
}

Result<std::string> backup_through_rclone(const Target& target, std::string_view bytes, const std::string& dated) {
  Result<std::filesystem::path> temp = write_backup_temp_file(bytes);
  if (!temp) return std::unexpected(temp.error());
  const std::string local = path_text(*temp);
  Result<std::string> copied = run_rclone(target.program, {"copyto", local, rclone_remote_path(target.url, dated)});
  if (copied)
    copied = run_rclone(target.program, {"copyto", local, rclone_remote_path(target.url, kLatestBackupName)});
  remove_quietly(*temp);
  if (!copied) return std::unexpected(copied.error());
  // Both copies are stored by now: a failed listing or deletion only lowers this count and does
  // not turn the backup into an error.
  std::size_t deleted = 0;
  Result<std::string> listing = run_rclone(target.program, {"lsf", "--files-only", rclone_remote_path(target.url, "")});
  if (listing) {
    const std::vector<std::string> names = listed_candidates(*listing);
    const std::size_t keep = std::max<std::uint32_t>(target.keep, 1);
    // The size comparison comes first because the subtraction is unsigned: 3 names with keep 5
    // would wrap to a huge bound. With 7 names and keep 5, indexes 0 and 1, the oldest, are
    // deleted.
    for (std::size_t i = 0; names.size() > keep && i < names.size() - keep; ++i)
      if (run_rclone(target.program, {"deletefile", rclone_remote_path(target.url, names[i])})) ++deleted;
  }
  return size_text(bytes.size(), deleted, dated);
}

}  // namespace

// The offset is added before the UTC conversion, so the fields read as local time by the given
// clock and not by the process's time zone. For 1700000000 with an offset of 3600 the name holds
// 2023-11-14_23-13. Seconds are dropped, so two backups within one minute get the same name.
std::string dated_backup_name(const Clock& clock, std::int64_t unix_seconds) {
  const std::time_t local = static_cast<std::time_t>(unix_seconds + clock.local_offset(unix_seconds));
  std::tm tm{};
  ::gmtime_r(&local, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M", &tm);
  return fmt::format("calvanesse-{}.calvanesse", stamp);
}

bool is_rotation_candidate(std::string_view name) {
  // calvanesse-DDDD-DD-DD_DD-DD.calvanesse
  constexpr std::string_view prefix = "calvanesse-";
  constexpr std::string_view suffix = ".calvanesse";
  constexpr std::string_view shape = "DDDD-DD-DD_DD-DD";
  // 11 + 16 + 11 = 38 characters. Checking the length first keeps the substr calls below in range
  // and stops prefix and suffix from overlapping; the latest copy's name, 30 long, already fails
  // here.
  if (name.size() != prefix.size() + shape.size() + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
  const std::string_view stamp = name.substr(prefix.size(), shape.size());
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // A D accepts any digit and every other character must match itself. Only the shape counts, so
    // 2024-99-99_99-99 passes too.
    if (shape[i] == 'D' ? !is_digit(stamp[i]) : stamp[i] != shape[i]) return false;
  }
  return true;
}

std::string target_file_url(std::string_view url, std::string_view name) {
  std::string_view base = trim_white(url);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return fmt::format("{}/{}", base, name);
}

std::string rclone_remote_path(std::string_view remote, std::string_view name) {
  std::string_view base = trim_white(remote);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // After a bare "nas:" no slash is added, because on remotes such as SFTP "nas:/x" means the
  // server's root while "nas:x" starts from the login folder.
  if (!base.empty() && base.back() == ':') return fmt::format("{}{}", base, name);
  return fmt::format("{}/{}", base, name);
}

// The caller owns the file and must remove it on every path. Two digits per byte keep leading
// zeros (5 gives 05), so the name has a constant length.
Result<std::filesystem::path> write_backup_temp_file(std::string_view bytes) {
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  std::string hex;
  for (unsigned char b : random) hex += fmt::format("{:02x}", b);
  const std::filesystem::path path = temp_folder() / fmt::format("calvanesse-{}.tmp", hex);
  if (auto w = write_private_file(path, bytes); !w) return std::unexpected(w.error());
  return path;
}

std::size_t rotate_folder_backups(const std::filesystem::path& folder, std::size_t keep) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A folder that cannot be read counts as nothing deleted, not as an error.
  if (ec) return 0;
  std::vector<std::filesystem::path> found;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // A scan cut short still rotates what it found: each file deleted from a partial list has at
    // least `keep` newer copies in that list.
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (is_valid_utf8(name) && is_rotation_candidate(name)) found.push_back(it->path());
  }
  // The paths share one parent, so this compares the names and puts the oldest first.
  std::sort(found.begin(), found.end());
  std::size_t deleted = 0;
  for (std::size_t i = 0; found.size() > keep && i < found.size() - keep; ++i) {
    std::error_code rm;
    // remove gives false without an error when the file is already gone, so only real deletions
    // are counted.
    if (std::filesystem::remove(found[i], rm) && !rm) ++deleted;
  }
  return deleted;
}

Result<std::string> run_backup(const Target& target, std::string_view bytes, const Clock& clock) {
  // Refused before any folder, temp file or process is created.
  if (trim_white(target.url).empty())
    return std::unexpected(std::string("Indiquez le dossier ou l'adresse de la destination"));
  // The clock is read once, so the stored name and the one in the summary agree.
  const std::string dated = dated_backup_name(clock, clock.now_unix());
  if (target.kind == TargetKind::Folder) return backup_to_folder(target, bytes, dated);
  if (target.kind == TargetKind::Rclone) return backup_through_rclone(target, bytes, dated);
  return backup_through_curl(target, bytes, dated);
}

Result<std::string> backup_write_test(const Target& target) {
  if (target.kind == TargetKind::Folder) {
    const std::filesystem::path folder(std::string(trim_white(target.url)));
    if (auto made = make_folder(folder); !made)
      return std::unexpected(fmt::format("dossier inaccessible : {}", made.error()));
    // A folder that exists may still refuse writes, so a file is really written and then removed.
    const std::filesystem::path probe = folder / ".calvanesse-test";
    if (auto w = write_private_file(probe, "ok"); !w) return std::unexpected(fmt::format("écriture impossible : {}", w.error()));
    remove_quietly(probe);
    return std::string("Dossier accessible en écriture");
  }
  Result<std::filesystem::path> temp = write_backup_temp_file(kTestBytes);
  if (!temp) return std::unexpected(temp.error());
  if (target.kind == TargetKind::Rclone) {
    const std::string remote = rclone_remote_path(target.url, kTestFileName);
    Result<std::string> copied = run_rclone(target.program, {"copyto", path_text(*temp), remote});
    remove_quietly(*temp);
    // The copy alone decides the answer; the result of deleting the test file afterwards is
    // ignored.
    if (!copied) return std::unexpected(copied.error());
    (void)run_rclone(target.program, {"deletefile", remote});
    return std::string("Destination rclone accessible en écriture");
  }
  // Nothing deletes the test file on this path, which is why the sentence tells the user that it
  // was left there.
  Result<std::uint16_t> sent = curl_transfer(target, target_file_url(target.url, kTestFileName), *temp, std::nullopt);
  remove_quietly(*temp);
  if (!sent) return std::unexpected(sent.error());
  return std::string("Destination accessible en écriture (fichier calvanesse-test.txt déposé)");
}

Result<SecretString> restore_latest_backup(const Target& target) {
  if (target.kind == TargetKind::Folder) {
    const std::filesystem::path file = std::filesystem::path(std::string(trim_white(target.url))) / std::string(kLatestBackupName);
    auto read = read_whole_file(file);
    if (!read) return std::unexpected(fmt::format("aucune sauvegarde dans ce dossier ({})", read.error().text));
    return std::move(*read);
  }
  if (target.kind == TargetKind::Rclone) {
    Result<std::string> out = run_rclone(target.program, {"cat", rclone_remote_path(target.url, kLatestBackupName)});
    if (!out) return std::unexpected(out.error());
    // A run that succeeds without output is treated as no backup, so an empty result is never
    // handed on as data.
    if (out->empty()) return std::unexpected(std::string("aucune sauvegarde trouvée sur la destination"));
    return SecretString::take(*out);
  }
  // Creating the file empty first gives it its private mode; the download then truncates and fills
  // this same file.
  Result<std::filesystem::path> temp = write_backup_temp_file("");
  if (!temp) return std::unexpected(temp.error());
  // Only a starting value: each branch below replaces it, and all of them meet at the removal of
  // the temp file.
  Result<SecretString> bytes = std::unexpected(std::string());
  if (Result<std::uint16_t> got = curl_transfer(target, target_file_url(target.url, kLatestBackupName), std::nullopt, *temp);
      !got) {
    bytes = std::unexpected(got.error());
  } else if (auto read = read_whole_file(*temp); !read) {
    bytes = std::unexpected(read.error().text);
  } else if (read->empty()) {
    bytes = std::unexpected(std::string("aucune sauvegarde trouvée sur la destination"));
  } else {
    bytes = std::move(*read);
  }
  remove_quietly(*temp);
  return bytes;
}

std::vector<std::uint64_t> collect_due_backup_targets(const std::vector<Target>& targets, std::int64_t now) {
  std::vector<std::uint64_t> due;
  for (const Target& t : targets) {
    const bool periodic = t.schedule == schedule::kDaily || t.schedule == schedule::kWeekly;
    if (!periodic) continue;
    const std::int64_t since = now - t.last;
    bool is_due = false;
    // After a failed run the retry comes an hour later, whatever the schedule: not due at 3599
    // seconds, due at 3600.
    if (t.last != 0 && !t.last_ok) {
      is_due = since >= 3600;
    } else {
      // Strictly greater, so a daily target is due from 86400 seconds and a weekly one from
      // 604800. A clock set back makes the difference negative and the target waits.
      is_due = t.schedule == schedule::kDaily ? since > 86399 : since > 604799;
    }
    // A zero `last` stands for no run so far, which is due at once.
    if (t.last == 0) is_due = true;
    if (is_due) due.push_back(t.id);
  }
  return due;
}

// The time and result of the last run play no part here, unlike for the periodic targets.
std::vector<std::uint64_t> collect_exit_backup_targets(const std::vector<Target>& targets) {
  std::vector<std::uint64_t> ids;
  for (const Target& t : targets)
    if (t.schedule == schedule::kAtExit) ids.push_back(t.id);
  return ids;
}

}  // namespace calv
