#include "shell/server_clock.hpp"

namespace calv {

namespace {

// An event read more than this long after its mapped time means the two clocks parted (the
// server restarted, the machine slept): start again from this event.
constexpr double kResync = 60.0;

}  // namespace

double ServerClock::to_local(std::uint32_t server_ms, double read_at) {
  if (last_ms_) {
    // Differences in 32 bits, so a wrap of the server's counter is a small step forward. A
    // stamp slightly older than the last one (events of two sources) is a step back.
    const auto step = static_cast<std::int32_t>(server_ms - *last_ms_);
    unwrapped_ms_ += step;
  } else {
    unwrapped_ms_ = server_ms;
  }
  last_ms_ = server_ms;
  const double stamp = static_cast<double>(unwrapped_ms_) / 1000.0;
  const double offset = read_at - stamp;
  if (!offset_ || offset < *offset_ || offset - *offset_ > kResync) offset_ = offset;
  return stamp + *offset_;
}

}  // namespace calv
