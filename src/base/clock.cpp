#include "base/clock.hpp"

#include <algorithm>
#include <ctime>
#include <thread>

namespace calv {

namespace {

// How often a sleep looks at its cancel flag.
constexpr std::chrono::milliseconds kCancelLook{20};

class SystemClock final : public Clock {
 public:
  Mono now_mono() const override { return std::chrono::steady_clock::now(); }
  std::int64_t now_unix() const override {
    // floor, not duration_cast: a fraction is dropped toward the past, also before 1970.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::int32_t local_offset(std::int64_t unix_seconds) const override {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return static_cast<std::int32_t>(tm.tm_gmtoff);
  }
  void sleep_until(Mono due, const std::atomic<bool>& cancel) const override {
    for (Mono now = now_mono(); now < due && !cancel.load(); now = now_mono())
      std::this_thread::sleep_until(std::min(due, now + kCancelLook));
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock* clock = new SystemClock();  // never destroyed: used by detached threads
  return *clock;
}

Clock::Mono FakeClock::now_mono() const {
  std::lock_guard lock(mu_);
  return mono_;
}

std::int64_t FakeClock::now_unix() const {
  std::lock_guard lock(mu_);
  return unix_;
}

std::int32_t FakeClock::local_offset(std::int64_t) const {
  std::lock_guard lock(mu_);
  return offset_;
}

void FakeClock::sleep_until(Mono due, const std::atomic<bool>& cancel) const {
  std::unique_lock lock(mu_);
  ++sleeps_;
  // Nobody signals the cancel flag to this clock: it is looked at between waits.
  while (mono_ < due && !cancel.load()) moved_.wait_for(lock, kCancelLook);
}

std::uint64_t FakeClock::sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

void FakeClock::advance(std::chrono::milliseconds d) {
  {
    std::lock_guard lock(mu_);
    mono_ += d;
    sub_ += d;
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(sub_);
    unix_ += whole.count();
    sub_ -= whole;
  }
  moved_.notify_all();
}

void FakeClock::set_unix(std::int64_t unix_seconds) {
  std::lock_guard lock(mu_);
  unix_ = unix_seconds;
}

void FakeClock::set_offset(std::int32_t offset) {
  std::lock_guard lock(mu_);
  offset_ = offset;
}

}  // namespace calv
