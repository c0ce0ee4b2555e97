/*
 * Keeps one private folder per user for temporary files and deletes entries without following
 * links. The folder's path is worked out first, then the folder is created and checked again on
 * each request, so a caller gets either a usable path or a reason. Deletion works relative to open
 * directory descriptors and reports nothing itself; the age-based clean-up ignores the outcome,
 * while single-path removal looks again afterwards to decide its answer.
 */
#include "launch/temp_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/os_error.hpp"

namespace calv {
namespace {

// Creates every missing folder of `path` but the last (mode 0777 less the umask).
void create_parents(const std::string& path) {
  // The search starts at 1 to skip the root slash: "/a/b/c" creates "/a", then "/a/b". Failures
  // are ignored here because the caller's own mkdir of the full path then fails and reports the
  // error.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0777);
}

// The names are copied out first, so entries are not deleted while readdir is still walking the
// folder.
std::vector<std::string> names_in(DIR* dir) {
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// Removes the entry `name` of the folder `parent`, never following a link: a folder goes with
// its contents, anything else is unlinked.
void remove_entry(int parent, const std::string& name, int depth = 0) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlinkat(parent, name.c_str(), 0);
    return;
  }
  // Each level keeps a descriptor open during the recursion. A folder nested deeper than this
  // stays, and so do its parents, since AT_REMOVEDIR only removes empty folders.
  if (depth > 256) return;
  // O_NOFOLLOW makes the open fail if the folder was replaced by a link after the fstatat above.
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  for (const std::string& inner : names_in(dir)) remove_entry(::dirfd(dir), inner, depth + 1);
  ::closedir(dir);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

std::string app_temp_dir_path() {
  const char* env = std::getenv("TMPDIR");
  std::string base = env && *env ? env : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // A base of "/" is written as empty to avoid a double slash: for uid 1000, "/" gives
  // "/Calvanesse-1000" and "/var/tmp//" gives "/var/tmp/Calvanesse-1000".
  return fmt::format("{}/Calvanesse-{}", base == "/" ? "" : base, ::geteuid());
}

Result<std::string> app_temp_dir() {
  const std::string path = app_temp_dir_path();
  create_parents(path);
  if (::mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken some of the owner's rights.
    ::chmod(path.c_str(), 0700);
  } else if (errno != EEXIST) {
    return fail(fmt::format("Dossier temporaire {} impossible à créer : {}", path, last_os_error_text()));
  }
  // A folder that already existed passed mkdir as EEXIST, so only these checks vouch for it. lstat
  // describes a link itself, which then fails the folder test.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return fail(fmt::format("Dossier temporaire {} illisible : {}", path, last_os_error_text()));
  if (!S_ISDIR(st.st_mode))
    return fail(fmt::format("Dossier temporaire {} refusé : ce n'est pas un dossier", path));
  if (st.st_uid != ::geteuid())
    return fail(fmt::format("Dossier temporaire {} refusé : il appartient à un autre utilisateur (uid {})", path,
                            st.st_uid));
  // The mask includes the setuid, setgid and sticky bits, so 01700 is refused too.
  if ((st.st_mode & 07777) != 0700)
    return fail(fmt::format("Dossier temporaire {} refusé : ses droits sont {:04o} au lieu de 0700", path,
                            st.st_mode & 07777));
  return path;
}

void clean_rdp_temp_files(std::chrono::nanoseconds max_age) {
  const auto folder = app_temp_dir();
  if (!folder) return;
  const int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto now_ns = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  for (const std::string& name : names_in(dir)) {
    if (!name.starts_with("rdp-") && !name.starts_with("web-")) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      const auto modified = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
      if (modified <= now_ns && now_ns - modified < max_age) continue;
    }
    remove_entry(::dirfd(dir), name);
  }
  ::closedir(dir);
}

bool remove_path_nofollow(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "a" gives the parent ".", "/a" gives "/", and "/x/a" gives "/x". A trailing slash leaves an
  // empty name, which is refused below.
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  remove_entry(fd, name);
  struct stat st {};
  // Only ENOENT proves the entry is gone; another error counts as failure.
  const bool gone = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  ::close(fd);
  return gone;
}

void start_temp_cleanup() {
  std::thread([] { clean_rdp_temp_files(std::chrono::seconds(3600)); }).detach();
}

}  // namespace calv
