/*
 * Finds the configuration folder from the environment and, before first giving it out, moves the
 * data over from a folder with another name. config_dir lets one caller per process run
 * migrate_config_dir, which copies through copy_dir_except into a staging folder, renames that
 * into place and only then deletes the old data. The resulting sentence waits in g_migration_note,
 * under its own mutex, until take_migration_note collects it.
 */
#include "store/config_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/os_error.hpp"

namespace calv {

namespace fs = std::filesystem;

namespace {

std::mutex g_migration_mutex;
// Set only after the migration has returned, so true means finished and not merely started.
std::atomic<bool> g_migration_done{false};
std::mutex g_note_mutex;
std::optional<std::string> g_migration_note;

// Closes the descriptor on every return path. It must not be copied, or both copies would close
// the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Result<void> os_fail(int err) { return fail(os_error_text(err)); }

// Creates a folder with every missing parent (mode 0777 less the umask).
Result<void> create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return os_fail(ec.value());
  return {};
}

Result<void> copy_file_contents(const fs::path& from, const fs::path& to) {
  // Look before opening: a pipe opened for reading would wait for a writer forever.
  struct stat st {};
  // stat follows links, so a link to a regular file is copied as that file's contents.
  if (::stat(from.c_str(), &st) < 0) return os_fail(errno);
  if (S_ISDIR(st.st_mode)) return os_fail(EISDIR);
  if (!S_ISREG(st.st_mode))
    return fail("the source path is neither a regular file nor a symlink to a regular file");
  Fd in;
  // O_NONBLOCK makes the open return at once should the name now lead to a pipe; reads of a
  // regular file are not affected.
  in.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in.fd < 0) return os_fail(errno);
  // The name may have been swapped between the look and the open.
  if (::fstat(in.fd, &st) < 0) return os_fail(errno);
  if (!S_ISREG(st.st_mode))
    return fail("the source path is neither a regular file nor a symlink to a regular file");
  Fd out;
  // A new file starts readable by its owner alone while it is filled; the source's mode is applied
  // at the end.
  out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
  if (out.fd < 0) return os_fail(errno);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_fail(errno);
    }
    if (n == 0) break;
    ssize_t done = 0;
    // A write may take only part of the buffer: if 4096 of 65536 bytes go out, the next turn sends
    // the other 61440 from that offset.
    while (done < n) {
      ssize_t w = ::write(out.fd, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return os_fail(errno);
      }
      if (w == 0) return fail("failed to write whole buffer");
      done += w;
    }
  }
  // fchmod ignores the umask, so a 0640 source ends as 0640 even under umask 077.
  if (::fchmod(out.fd, st.st_mode & 07777) < 0) return os_fail(errno);
  return {};
}

}  // namespace

std::optional<fs::path> config_base_dir() {
  // An empty APPDATA still counts, and the paths built on it are then relative to the working
  // directory.
  if (const char* appdata = std::getenv("APPDATA")) return fs::path(appdata);
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return fs::path(xdg);
  if (const char* home = std::getenv("HOME")) return fs::path(home) / ".config";
  return std::nullopt;
}

std::optional<fs::path> config_dir() {
  auto base = config_base_dir();
  if (!base) return std::nullopt;
  // The acquire load pairs with the release store below, so a caller that skips the lock sees the
  // finished migration. With no base folder the flag stays unset and a later call can still
  // migrate.
  if (!g_migration_done.load(std::memory_order_acquire)) {
    // Every first caller waits here until the one migrating has finished.
    std::lock_guard lock(g_migration_mutex);
    // Checked again because another thread may have migrated while this one waited; the mutex
    // already gives the ordering.
    if (!g_migration_done.load(std::memory_order_relaxed)) {
      migrate_config_dir(*base);
      g_migration_done.store(true, std::memory_order_release);
    }
  }
  return *base / "Calvanesse";
}

std::optional<fs::path> data_file_path() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / "donnees.json";
}

bool config_migration_guard_set() { return g_migration_done.load(std::memory_order_acquire); }

void migrate_config_dir(const fs::path& base) {
  const fs::path old_dir = base / "Ambrelouve";
  const fs::path new_dir = base / "Calvanesse";
  struct stat st {};
  // Anything already found under the new name ends the move, which also makes a repeated call do
  // nothing.
  if (::stat(new_dir.c_str(), &st) == 0) return;
  const fs::path old_data = old_dir / "donnees.json";
  if (::stat(old_data.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  fs::path staging = new_dir;
  staging += ".migration";
  std::error_code ec;
  // Clears what an interrupted run left, so that old and new partial copies do not mix.
  fs::remove_all(staging, ec);
  if (!copy_dir_except(old_dir, staging)) {
    fs::remove_all(staging, ec);
    return;
  }
  // Both names share one parent, so the new folder appears complete or not at all. If this fails
  // the old data stays in place.
  if (::rename(staging.c_str(), new_dir.c_str()) != 0) return;
  // The copies of the data set left behind in the former folder: the file itself (a link is
  // removed, never its target) and its automatic copies.
  std::size_t copies = 0;
  const fs::path old_copies = old_dir / "sauvegardes";
  if (DIR* dir = ::opendir(old_copies.c_str())) {
    std::vector<std::string> names;
    while (struct dirent* ent = ::readdir(dir)) {
      const std::string_view name = ent->d_name;
      if (name.starts_with("donnees-") && (name.ends_with(".json") || name.ends_with(".tmp")))
        names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names)
      if (::unlink((old_copies / name).c_str()) == 0) ++copies;
  }
  std::string note;
  if (::unlink(old_data.c_str()) == 0) {
    note = fmt::format("Données déplacées de {} vers {} : l'ancien donnees.json et {} sauvegarde(s) de l'ancien "
                       "dossier ont été supprimés",
                       old_dir.string(), new_dir.string(), copies);
  } else {
    note = fmt::format("Données déplacées de {} vers {} ; l'ancien donnees.json n'a pas pu être supprimé : {}",
                       old_dir.string(), new_dir.string(), os_error_text(errno));
  }
  std::lock_guard lock(g_note_mutex);
  g_migration_note = std::move(note);
}

std::optional<std::string> take_migration_note() {
  std::lock_guard lock(g_note_mutex);
  std::optional<std::string> out = std::move(g_migration_note);
  // A moved-from optional still holds a value; without the reset the next call would return a
  // leftover string instead of nothing.
  g_migration_note.reset();
  return out;
}

// The destination must lie outside the source, or the listing could meet the files being written.
Result<void> copy_dir_except(const fs::path& source, const fs::path& destination) {
  if (auto made = create_dirs(destination); !made) return made;
  DIR* dir = ::opendir(source.c_str());
  if (!dir) return os_fail(errno);
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  for (;;) {
    errno = 0;
    struct dirent* ent = ::readdir(dir);
    if (!ent) {
      // A failing listing gives no further entries; what it delivered is copied.
      break;
    }
    const char* name = ent->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (std::strcmp(name, "instance.lock") == 0 || std::strcmp(name, "ai-control.json") == 0)
      continue;
    const fs::path from = source / name;
    const fs::path to = destination / name;
    bool is_dir;
    if (ent->d_type != DT_UNKNOWN) {
      // A link is not DT_DIR, so it goes to copy_file_contents, where a link to a folder fails
      // with EISDIR and stops the copy. File systems that report no type get the same answer from
      // lstat.
      is_dir = ent->d_type == DT_DIR;
    } else {
      struct stat st {};
      if (::lstat(from.c_str(), &st) < 0) return os_fail(errno);
      is_dir = S_ISDIR(st.st_mode);
    }
    Result<void> r = is_dir ? copy_dir_except(from, to) : copy_file_contents(from, to);
    if (!r) return r;
  }
  return {};
}

}  // namespace calv
