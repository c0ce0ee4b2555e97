// Time sources. Code that waits, expires or stamps takes a Clock so tests can move time
// without sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace calv {

class Clock {
 public:
  using Mono = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  // Monotonic time, for deadlines and intervals.
  virtual Mono now_mono() const = 0;
  // Wall-clock time as whole seconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t now_unix() const = 0;
  // Offset of local time from UTC in seconds at the given Unix time (time zone and DST).
  virtual std::int32_t local_offset(std::int64_t unix_seconds) const = 0;
  // Blocks until the monotonic time reaches `due`, or sooner once `cancel` is set (seen
  // within a few milliseconds).
  virtual void sleep_until(Mono due, const std::atomic<bool>& cancel) const = 0;
};

// The process's real clock (steady_clock, system_clock, localtime_r).
Clock& system_clock();

// A clock that only moves when told to; thread-safe.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t unix_seconds = 1'700'000'000, std::int32_t offset = 0)
      : mono_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)),
        unix_(unix_seconds),
        offset_(offset) {}
  Mono now_mono() const override;
  std::int64_t now_unix() const override;
  std::int32_t local_offset(std::int64_t) const override;
  // Returns once `advance` has moved the time to `due` (or `cancel` is set).
  void sleep_until(Mono due, const std::atomic<bool>& cancel) const override;
  // How many sleeps have begun so far: a test that moves the time waits for this count to
  // grow to know the sleeping thread has done its work and waits again.
  std::uint64_t sleeps() const;
  void advance(std::chrono::milliseconds d);
  void set_unix(std::int64_t unix_seconds);
  void set_offset(std::int32_t offset);

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable moved_;
  mutable std::uint64_t sleeps_ = 0;
  Mono mono_;
  std::int64_t unix_;
  std::chrono::milliseconds sub_{0};
  std::int32_t offset_;
};

}  // namespace calv
