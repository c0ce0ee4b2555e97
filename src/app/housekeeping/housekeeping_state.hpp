// What the housekeeping step keeps between frames: the reachability probes and monitoring,
// the sleep detector's last readings, the clipboard and its clearing, the password display
// time, the last user activity and the instants of the periodic jobs.
#pragma once

#include <cstdint>
#include <optional>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/secret.hpp"
#include "launch/probe.hpp"

namespace calv {

// The two readings the sleep detector compares from one frame to the next.
struct SuspendCheck {
  std::uint64_t mono_ms = 0;  // monotonic milliseconds since the App started
  std::int64_t wall_s = 0;    // wall clock, seconds since 1970
};

struct HousekeepingState {
  Clock::Mono start_instant{};
  // The job queue of the probe workers, from the first probe on.
  std::optional<Sender<ProbeJob>> probe_jobs;
  Channel<ProbeResult> monitor_results = Channel<ProbeResult>::unbounded();
  bool monitor_pass = false;
  std::optional<Clock::Mono> monitor_started;
  SuspendCheck suspend_check;
  // Text waiting to go to the clipboard, and when the clipboard is emptied again.
  std::optional<SecretString> clipboard_out;
  std::optional<Clock::Mono> clipboard_clear_at;
  Clock::Mono last_activity{};
  std::optional<Clock::Mono> retention_at;

  void wipe_secrets() noexcept {
    if (clipboard_out) clipboard_out->wipe();
    clipboard_out.reset();
  }
};

}  // namespace calv
