/*
 * Turns quit signals into a flag and a wake-up through one process-wide pipe. The handler writes
 * 'q', the thread started by the constructor reads it and calls wake_, and the destructor writes
 * 's' to end that thread.
 */
#include "shell/quit_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace calv {

namespace {

int g_pipe[2] = {-1, -1};
// SIGHUP comes when the terminal the program was started from goes away: the user did not
// ask to lose anything, so it quits as SIGTERM does, saving first.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_old[std::size(kQuitSignals)];

// Interrupted code may be about to read errno, so it is put back. The pipe does not block: when it
// is full the byte is dropped, and those already waiting are enough.
extern "C" void on_quit_signal(int) {
  int saved = errno;
  char b = 'q';
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
  errno = saved;
}

}  // namespace

QuitSignalWatcher::QuitSignalWatcher(std::function<void()> wake) : wake_(std::move(wake)) {
  // A second watcher stays inactive, so its destructor leaves the first one's pipe and handlers
  // alone.
  if (g_pipe[0] >= 0) return;  // one watcher per process
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) ::sigaction(kQuitSignals[i], &sa, &g_old[i]);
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
      // Two signals read together as "qq" call wake_ once. The flag is set first, so triggered()
      // is already true when the loop wakes.
      if (quit && !triggered_.exchange(true, std::memory_order_acq_rel) && wake_) wake_();
      if (stop) return;
    }
  });
}

QuitSignalWatcher::~QuitSignalWatcher() {
  if (!active_) return;
  for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) ::sigaction(kQuitSignals[i], &g_old[i], nullptr);
  char b = 's';
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
  // The thread polls the pipe until it ends, so the join comes before the closes.
  thread_.join();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace calv
