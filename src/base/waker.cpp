#include "base/waker.hpp"

namespace calv {

void Waker::install(std::function<void()> wake, std::thread::id ui_thread) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
  ui_thread_ = ui_thread;
  pending_.store(false, std::memory_order_release);
}

void Waker::request_at(Clock::Mono when) {
  std::lock_guard lock(mu_);
  bool earlier = deadlines_.empty() || when < *deadlines_.begin();
  deadlines_.insert(when);
  // A later deadline than the one already waited for changes nothing for the loop.
  if (!earlier || !wake_ || std::this_thread::get_id() == ui_thread_) return;
  if (pending_.exchange(true, std::memory_order_acq_rel)) return;
  wakes_.fetch_add(1, std::memory_order_relaxed);
  // Called under the lock so that uninstalling cannot race with a wake in flight.
  wake_();
}

void Waker::request_repaint_within(std::chrono::milliseconds delay) {
  if (delay.count() < 0) delay = std::chrono::milliseconds(0);
  const Clock::Mono when = clock_->now_mono() + delay;
  {
    std::lock_guard lock(mu_);
    if (!deadlines_.empty() && *deadlines_.begin() <= when) return;
  }
  request_at(when);
}

void Waker::begin_frame(Clock::Mono now) {
  std::lock_guard lock(mu_);
  deadlines_.erase(deadlines_.begin(), deadlines_.upper_bound(now));
}

std::optional<Clock::Mono> Waker::deadline() const {
  std::lock_guard lock(mu_);
  if (deadlines_.empty()) return std::nullopt;
  return *deadlines_.begin();
}

}  // namespace calv
