#include "store/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"

namespace calv {

namespace {

// Closes the descriptor whatever happens, keeping the errno of the failure being reported.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
    }
  }
};

}  // namespace

Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_private_file(path, std::span<const std::string_view>(&bytes, 1));
}

Result<void> write_private_file(const std::filesystem::path& path,
                                std::span<const std::string_view> pieces) {
  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos)
    return fail("file name contained an unexpected NUL byte");
  int fd;
  do {
    fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_os_error_text());
  FdGuard guard{fd};
  int rc;
  do {
    rc = ::fchmod(fd, 0600);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fail(last_os_error_text());
  for (std::string_view bytes : pieces) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(last_os_error_text());
      }
      if (n == 0) return fail("failed to write whole buffer");
      done += static_cast<std::size_t>(n);
    }
  }
  do {
    rc = ::fsync(fd);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fail(last_os_error_text());
  guard.fd = -1;
  // A failed close after a successful fsync loses nothing; it is still reported.
  if (::close(fd) < 0 && errno != EINTR) return fail(last_os_error_text());
  return {};
}

std::expected<SecretString, ReadError> read_whole_file(const std::filesystem::path& path) {
  auto error = [](int err) {
    return std::unexpected(ReadError{err, os_error_text(err)});
  };
  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos)
    return std::unexpected(ReadError{0, "file name contained an unexpected NUL byte"});
  int fd;
  do {
    fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return error(errno);
  FdGuard guard{fd};
  struct stat st {};
  if (::fstat(fd, &st) < 0) return error(errno);
  if (S_ISDIR(st.st_mode)) return error(EISDIR);
  SecretString out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      secure_zero(buf, sizeof buf);
      return error(err);
    }
    if (n == 0) break;
    out.append(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  secure_zero(buf, sizeof buf);
  return out;
}

}  // namespace calv
