#include "shell/quit_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace calv {

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_old_int;
struct sigaction g_old_term;

extern "C" void on_quit_signal(int) {
  int saved = errno;
  char b = 'q';
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
  errno = saved;
}

}  // namespace

QuitSignalWatcher::QuitSignalWatcher(std::function<void()> wake) : wake_(std::move(wake)) {
  if (g_pipe[0] >= 0) return;  // one watcher per process
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &g_old_int);
  ::sigaction(SIGTERM, &sa, &g_old_term);
  active_ = true;
  thread_ = std::thread([this] {
    for (;;) {
      pollfd p{g_pipe[0], POLLIN, 0};
      if (::poll(&p, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      char buf[16];
      ssize_t n = ::read(g_pipe[0], buf, sizeof buf);
      if (n <= 0) continue;
      bool stop = false, quit = false;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == 's') stop = true;
        if (buf[i] == 'q') quit = true;
      }
      if (quit && !triggered_.exchange(true, std::memory_order_acq_rel) && wake_) wake_();
      if (stop) return;
    }
  });
}

QuitSignalWatcher::~QuitSignalWatcher() {
  if (!active_) return;
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGTERM, &g_old_term, nullptr);
  char b = 's';
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
  thread_.join();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace calv
