/*
 * Makes the data file's folder if needed, opens the lock file in it and tries once for an
 * exclusive lock, reporting the outcome in one struct.
 */
#include "store/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace calv {

namespace fs = std::filesystem;

InstanceLockAttempt try_instance_lock(const fs::path& data_file) {
  InstanceLockAttempt out;
  if (!data_file.has_parent_path()) {
    out.error = ENOENT;
    return out;
  }
  const fs::path folder = data_file.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    out.error = ec.value();
    return out;
  }
  // 0600: the file is empty, but nobody else has any business locking it either.
  UniqueFd fd(::open((folder / "instance.lock").c_str(),
                     O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  if (!fd) {
    out.error = errno;
    return out;
  }
  int rc;
  // A signal may interrupt the call before it decides; only that case is retried.
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) {
    // The lock lasts as long as this open descriptor, so the caller must keep it.
    out.fd = std::move(fd);
  } else if (errno == EWOULDBLOCK) {
    out.refused = true;
  } else {
    out.error = errno;
  }
  return out;
}

}  // namespace calv
