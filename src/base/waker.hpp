// Repaint requests. Any thread may ask the interface for a frame, now or after a delay;
// the GUI shell installs the function that actually wakes its event loop. Wake-ups are
// coalesced: however many requests arrive before the loop runs again, the wake function
// is called once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "base/clock.hpp"

namespace calv {

class Waker {
 public:
  // `clock` must outlive the waker; the process clock by default.
  explicit Waker(const Clock& clock = system_clock()) : clock_(&clock) {}
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // A frame as soon as possible.
  void request_repaint() { request_at(clock_->now_mono()); }
  // A frame at the latest `delay` from now (earlier requests still win).
  void request_repaint_after(std::chrono::milliseconds delay) {
    if (delay.count() < 0) delay = std::chrono::milliseconds(0);
    request_at(clock_->now_mono() + delay);
  }
  // A frame within `delay`, for a caller that asks again from every frame (a periodic
  // check): nothing new when a frame is already due by then, since that frame asks again.
  // Adding one per frame instead would echo every burst of frames one period later, for ever.
  void request_repaint_within(std::chrono::milliseconds delay);

  // ---- shell side ----

  // Installs the function that wakes the loop (called from any thread, at most once per
  // coalescing period); an empty function uninstalls it. Requests made from `ui_thread`
  // do not wake: the loop computes its next wait right after the frame anyway.
  void install(std::function<void()> wake, std::thread::id ui_thread = std::this_thread::get_id());

  // The loop calls this when it takes the wake-up (the SDL user event): later requests
  // wake it again.
  void acknowledge() { pending_.store(false, std::memory_order_release); }

  // Start of a frame at `now`: drops the requests that this frame satisfies; later
  // ones stay.
  void begin_frame(Clock::Mono now);

  // The earliest requested frame time, if any.
  std::optional<Clock::Mono> deadline() const;
  // Whether a requested frame is due at `now`.
  bool due(Clock::Mono now) const {
    auto d = deadline();
    return d && *d <= now;
  }

  // How many requested frame times are pending (tests).
  std::size_t pending_requests() const {
    std::lock_guard lock(mu_);
    return deadlines_.size();
  }
  // How many times the wake function was called (tests and benchmarks).
  std::uint64_t wake_count() const { return wakes_.load(std::memory_order_relaxed); }

  const Clock& clock() const { return *clock_; }

 private:
  void request_at(Clock::Mono when);

  const Clock* clock_;
  mutable std::mutex mu_;
  // Every pending request, so a short one being served does not drop a longer one.
  std::set<Clock::Mono> deadlines_;
  std::function<void()> wake_;
  std::thread::id ui_thread_;
  std::atomic<bool> pending_{false};
  std::atomic<std::uint64_t> wakes_{0};
};

}  // namespace calv
