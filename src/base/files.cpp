#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.hpp"
#include "base/os_error.hpp"

namespace calv {

namespace fs = std::filesystem;

namespace {

bool has_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

template <typename F>
int retry_eintr(F f) {
  int rc;
  do {
    rc = f();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Removes the entry itself: a link goes, not what it points to; a folder goes only when empty.
Result<void> remove_entry(const fs::path& p) {
  if (::unlink(p.c_str()) == 0 || errno == ENOENT) return {};
  if (errno == EISDIR || errno == EPERM) {
    // Linux answers EISDIR for a folder; other systems EPERM, which rmdir then tells apart.
    const int unlink_err = errno;
    if (::rmdir(p.c_str()) == 0 || errno == ENOENT) return {};
    if (errno == ENOTDIR) return fail(os_error_text(unlink_err));
  }
  return fail(last_os_error_text());
}

Result<void> write_all(int fd, std::span<const std::string_view> pieces) {
  for (std::string_view bytes : pieces) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(last_os_error_text());
      }
      if (n == 0) return fail("failed to write whole buffer");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  return {};
}

// Writes the temporary file; the caller removes it when this fails.
Result<void> write_fresh(const fs::path& temporary, std::span<const std::string_view> pieces) {
  UniqueFd fd(retry_eintr([&] {
    return ::open(temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                  0600);
  }));
  if (!fd) return fail(last_os_error_text());
  // The umask may have taken bits away; the mode is exactly 0600 whatever it says.
  if (retry_eintr([&] { return ::fchmod(fd.get(), 0600); }) < 0) return fail(last_os_error_text());
  if (auto w = write_all(fd.get(), pieces); !w) return w;
  if (retry_eintr([&] { return ::fsync(fd.get()); }) < 0) return fail(last_os_error_text());
  // A failed close after a successful fsync loses nothing; it is still reported.
  if (::close(fd.release()) < 0 && errno != EINTR) return fail(last_os_error_text());
  return {};
}

Result<void> sync_folder(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  UniqueFd fd(retry_eintr(
      [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); }));
  if (!fd) return fail(last_os_error_text());
  // Some file systems cannot synchronise a folder (EINVAL); the rename is then all there is.
  if (retry_eintr([&] { return ::fsync(fd.get()); }) < 0 && errno != EINVAL)
    return fail(last_os_error_text());
  return {};
}

}  // namespace

Result<void> replace_file(const fs::path& target, const fs::path& temporary,
                          std::span<const std::string_view> pieces) {
  if (has_nul(target) || has_nul(temporary))
    return fail("file name contained an unexpected NUL byte");
  if (auto r = remove_entry(temporary); !r) return r;
  if (auto w = write_fresh(temporary, pieces); !w) {
    // Ours, possibly partial: useless, and it may hold the last free blocks of a full disk.
    ::unlink(temporary.c_str());
    return w;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return fail(os_error_text(err));
  }
  return sync_folder(target);
}

Result<void> replace_file(const fs::path& target, const fs::path& temporary,
                          std::string_view bytes) {
  return replace_file(target, temporary, std::span<const std::string_view>(&bytes, 1));
}

std::expected<SecretString, ReadError> read_whole_file(const fs::path& path) {
  auto error = [](int err) { return std::unexpected(ReadError{err, os_error_text(err)}); };
  if (has_nul(path))
    return std::unexpected(ReadError{0, "file name contained an unexpected NUL byte"});
  UniqueFd fd(retry_eintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!fd) return error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) < 0) return error(errno);
  if (S_ISDIR(st.st_mode)) return error(EISDIR);
  SecretString out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      secure_zero(buf, sizeof buf);
      return error(err);
    }
    if (n == 0) break;
    out.append(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  secure_zero(buf, sizeof buf);
  return out;
}

Result<void> make_private_dir(const fs::path& folder) {
  auto failed = [&](int err) { return fail(folder.string() + " : " + os_error_text(err)); };
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
  // Someone else may have made this name first: only a folder of ours, never a link, will do.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return failed(errno);
  if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
  if (st.st_uid != ::geteuid()) return failed(EPERM);
  if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return failed(errno);
  return {};
}

fs::path resolve_final_link(const fs::path& path) {
  fs::path p = path;
  // The kernel's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return path;
    to.resize(static_cast<std::size_t>(n));
    const fs::path next(to);
    p = next.is_absolute() || !p.has_parent_path() ? next : p.parent_path() / next;
  }
  return path;
}

}  // namespace calv
