/*
 * Closes owned descriptors, makes pipes and switches blocking mode, turning failed pipe2 and fcntl
 * calls into the system's error text.
 */
#include "base/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "base/os_error.hpp"

namespace calv {

void UniqueFd::reset(int fd) noexcept {
  // Resetting to the descriptor already held keeps it open instead of storing a closed one.
  if (fd_ >= 0 && fd_ != fd) {
    // Linux releases the descriptor even when close reports EINTR; never retry.
    ::close(fd_);
  }
  fd_ = fd;
}

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error_text());
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Result<void> set_nonblocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return fail(last_os_error_text());
  int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0) return fail(last_os_error_text());
  return {};
}

}  // namespace calv
