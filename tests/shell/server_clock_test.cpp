// Pointer events keep the distance the X server stamped on them, however late they are read.
#include <gtest/gtest.h>

#include <vector>

#include "shell/server_clock.hpp"

namespace calv {
namespace {

// One event as the clock meets it: the server's 32-bit millisecond stamp, the local time in
// seconds when it was read, and the local time it should be given.
struct Read {
  std::uint32_t server_ms;
  double read_at;
  double expected;
};

TEST(ServerClock, EventsKeepTheServersDistance) {
  struct Case {
    const char* what;
    std::vector<Read> reads;
  };
  // In the first case stamp 1000 read at 10.000 sets an offset of 9.000 s, so stamp 1080 gives
  // 10.080 although it was read at 10.580. In the wrap case 0xFFFFFFC0 lies 64 ms before zero and
  // 0x10 lies 16 ms after, hence 80 ms.
  const std::vector<Case> cases = {
      {"two clicks 80 ms apart, the second read after a 500 ms frame",
       {{1000, 10.000, 10.000}, {1080, 10.580, 10.080}}},
      {"the first event read late, the second at once: the offset moves back",
       {{1000, 10.300, 10.300}, {1080, 10.080, 10.080}, {1160, 10.900, 10.160}}},
      {"the server's counter wraps between two clicks",
       {{0xFFFFFFC0u, 50.000, 50.000}, {0x10u, 50.800, 50.080}}},
      {"a stamp a little older than the last one",
       {{5000, 20.000, 20.000}, {4990, 20.200, 19.990}}},
      {"the clocks part (the server restarted): start again from that event",
       {{900000, 30.000, 30.000}, {100, 200.000, 200.000}, {180, 200.400, 200.080}}},
  };
  for (const Case& c : cases) {
    // A fresh clock for each case, kept across its reads because the offset learned from one read
    // decides the next.
    ServerClock clock;
    for (const Read& r : c.reads) {
      const double t = clock.to_local(r.server_ms, r.read_at);
      EXPECT_NEAR(t, r.expected, 1e-6) << c.what << " (stamp " << r.server_ms << ")";
      EXPECT_LE(t, r.read_at + 1e-9) << c.what;
    }
  }
}

}  // namespace
}  // namespace calv
