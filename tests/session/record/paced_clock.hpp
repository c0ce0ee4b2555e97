// A fake clock under a capture thread: each step moves the time to a given point and waits
// until the thread has done what falls due and sleeps again, so a test sees the pictures
// taken at exact times without sleeping itself.
#pragma once

#include <chrono>

#include "base/clock.hpp"
#include "support/wait.hpp"

namespace calv::test {

struct PacedClock {
  FakeClock clock;
  const Clock::Mono start = clock.now_mono();

  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now_mono() - start);
  }
  // The thread takes its first picture at once, then sleeps.
  ::testing::AssertionResult started() {
    return testing::wait_for([&] { return clock.sleeps() >= 1; }, "the capture thread's first sleep");
  }
  // Moves the time to `at` after the start, which must reach the sleeping thread's due
  // time, and waits until it sleeps again.
  ::testing::AssertionResult to(std::chrono::milliseconds at) {
    const std::uint64_t before = clock.sleeps();
    clock.advance(at - elapsed());
    return testing::wait_for([&] { return clock.sleeps() > before; },
                             "the capture thread to sleep again after " + std::to_string(at.count()) + " ms");
  }
};

}  // namespace calv::test
