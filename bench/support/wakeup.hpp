// A waker's wake-up as a condition a benchmark's frame loop can wait on.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/waker.hpp"

namespace calv::bench {

struct Wakeup {
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
  void install(Waker& w) {
    w.install([this] {
      std::lock_guard lock(mu);
      woken = true;
      cv.notify_one();
    }, std::thread::id());
  }
  template <typename Time>
  void wait_until(Time t) {
    std::unique_lock lock(mu);
    cv.wait_until(lock, t, [&] { return woken; });
    woken = false;
  }
};

}  // namespace calv::bench
