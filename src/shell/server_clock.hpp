// The X server stamps every pointer event with its own millisecond clock when the event
// happens. We read events later, sometimes much later when a frame was slow, so the time we
// read an event at says little about when the person clicked: two clicks 80 ms apart can be
// read 500 ms apart and stop being a double click. ServerClock turns the server's stamps into
// our own clock, keeping the true distance between events.
#pragma once

#include <cstdint>
#include <optional>

namespace calv {

class ServerClock {
 public:
  // `server_ms` is the event's server stamp (wrapping every 49.7 days), `read_at` our clock
  // (seconds) when the event was read. Returns the event's time on our clock: never later
  // than `read_at`, and as far from the previous events as the server says.
  double to_local(std::uint32_t server_ms, double read_at);

 private:
  // The stamps unwrapped into 64 bits, and the smallest (read_at - stamp) seen: the event read
  // soonest after it happened gives the best offset between the two clocks.
  std::optional<std::uint32_t> last_ms_;
  std::int64_t unwrapped_ms_ = 0;
  std::optional<double> offset_;
};

}  // namespace calv
