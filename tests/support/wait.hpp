// Waiting in tests for something another process or thread does: a window mapped, a pixel
// of a colour, a line in a file, a process gone. The test polls the condition itself, with
// a short pause that grows between checks; the limit only catches a hang, so it is generous
// (a loaded single core may be many times slower than a developer's machine) and no test
// relies on how long anything takes.
#pragma once

#if __has_include(<gtest/gtest.h>)
#include <gtest/gtest.h>
#endif

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace calv::testing {

// How long a test waits for something that should come before it calls it a hang.
inline constexpr std::chrono::milliseconds kHangLimit{std::chrono::seconds(60)};

// Polls `f` until it holds or `limit` passes; whether it held. The pause between checks
// starts at 2 ms and doubles up to 100 ms, so a quick condition costs little and a slow one
// does not keep a loaded machine busy.
template <typename F>
bool wait_until(F f, std::chrono::milliseconds limit = kHangLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::chrono::milliseconds pause{2};
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::milliseconds(100));
  }
  return f();
}

#if __has_include(<gtest/gtest.h>)
// The same, as an assertion whose failure says what never came:
// ASSERT_TRUE(wait_for([&] { ... }, "the window mapped")).
template <typename F>
::testing::AssertionResult wait_for(F f, const std::string& what, std::chrono::milliseconds limit = kHangLimit) {
  if (wait_until(f, limit)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "still waiting after "
                                       << std::chrono::duration_cast<std::chrono::seconds>(limit).count()
                                       << " s for " << what;
}
#endif

}  // namespace calv::testing
