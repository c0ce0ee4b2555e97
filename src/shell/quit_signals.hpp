// SIGINT, SIGTERM and SIGHUP end the window as quitting: the client's on_exit runs and the data is
// saved. This deliberately bypasses the close interception (a logout must not merely
// minimise). The handler only writes to a pipe; a watcher thread turns that into a flag
// and a wake-up of the event loop.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace calv {

class QuitSignalWatcher {
 public:
  // Installs the handlers; `wake` is called (on the watcher thread) when a signal arrives.
  explicit QuitSignalWatcher(std::function<void()> wake);
  // Restores the previous handlers and stops the thread.
  ~QuitSignalWatcher();
  QuitSignalWatcher(const QuitSignalWatcher&) = delete;
  QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

  bool triggered() const { return triggered_.load(std::memory_order_acquire); }
  bool active() const { return active_; }

 private:
  std::function<void()> wake_;
  std::atomic<bool> triggered_{false};
  std::thread thread_;
  bool active_ = false;
};

}  // namespace calv
