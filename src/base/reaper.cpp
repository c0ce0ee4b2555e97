#include "base/reaper.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace calv {

namespace {

// One waited-for child; pidfd is -1 where the kernel offers no pidfd_open, and then the
// thread looks at that child on a short tick instead of being woken by its end.
struct Waited {
  pid_t pid;
  int pidfd;
};

class Reaper {
 public:
  Reaper() {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread([this] { run(); }).detach();
  }

  void add(pid_t pid) {
    int pidfd = -1;
#ifdef SYS_pidfd_open
    // pidfds are close-on-exec by default.
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    {
      std::lock_guard lock(mu_);
      incoming_.push_back({pid, pidfd});
    }
    poke();
  }

  std::size_t pending() {
    std::lock_guard lock(mu_);
    return incoming_.size() + active_count_;
  }

 private:
  void poke() {
    if (wake_ >= 0) {
      std::uint64_t one = 1;
      ssize_t ignored = ::write(wake_, &one, sizeof one);
      (void)ignored;
    }
  }

  void run() {
    std::vector<Waited> waited;
    std::vector<pollfd> fds;
    while (true) {
      {
        std::lock_guard lock(mu_);
        waited.insert(waited.end(), incoming_.begin(), incoming_.end());
        incoming_.clear();
        active_count_ = waited.size();
      }
      // Collect whatever has ended.
      std::erase_if(waited, [](const Waited& w) {
        int st;
        pid_t r;
        do {
          r = ::waitpid(w.pid, &st, WNOHANG);
        } while (r < 0 && errno == EINTR);
        bool gone = r == w.pid || (r < 0 && errno == ECHILD);
        if (gone && w.pidfd >= 0) ::close(w.pidfd);
        return gone;
      });
      bool tick = wake_ < 0;
      fds.clear();
      if (wake_ >= 0) fds.push_back({wake_, POLLIN, 0});
      for (const auto& w : waited) {
        if (w.pidfd >= 0) {
          fds.push_back({w.pidfd, POLLIN, 0});
        } else {
          tick = true;
        }
      }
      {
        std::lock_guard lock(mu_);
        active_count_ = waited.size();
        if (!incoming_.empty()) continue;
      }
      int timeout = tick ? 100 : -1;
      int n = ::poll(fds.data(), fds.size(), timeout);
      if (n < 0 && errno != EINTR) {
        ::usleep(100'000);
      }
      if (wake_ >= 0) {
        std::uint64_t count;
        ssize_t ignored = ::read(wake_, &count, sizeof count);
        (void)ignored;
      }
    }
  }

  std::mutex mu_;
  std::vector<Waited> incoming_;
  std::size_t active_count_ = 0;
  int wake_ = -1;
};

Reaper& reaper() {
  // Created once and never destroyed: its thread outlives every static destructor.
  static Reaper* instance = new Reaper();
  return *instance;
}

}  // namespace

void reap_in_background(pid_t pid) {
  if (pid > 0) reaper().add(pid);
}

std::size_t reaper_pending() { return reaper().pending(); }

}  // namespace calv
