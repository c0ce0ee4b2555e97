// Drives a terminal session the way the frame loop does, for session tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "base/waker.hpp"
#include "session/term/term_session.hpp"

namespace calv::test {

// Polls the session like the frame loop does until `done` holds or the time-out passes.
inline bool pump_until(TermSession& s, Waker& waker, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    waker.begin_frame(std::chrono::steady_clock::now() + std::chrono::hours(1000));
    s.poll();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace calv::test
