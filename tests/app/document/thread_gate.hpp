// Holds a worker thread of the App (a background write, the opening of the data file) at
// a hook it calls, until the test lets it through: the test decides when the work ends.
#pragma once

#include <condition_variable>
#include <mutex>

namespace calv::testing {

struct ThreadGate {
  std::mutex mu;
  std::condition_variable cv;
  int entered = 0;
  bool open = false;

  // Called on the worker: counts the passage, then waits until the gate opens.
  void pass() {
    std::unique_lock lock(mu);
    ++entered;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void let_through() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  // How many times a worker came to the gate.
  int passes() {
    std::lock_guard lock(mu);
    return entered;
  }
};

}  // namespace calv::testing
