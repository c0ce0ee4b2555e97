// Reachability probes: a plain TCP connection to an entry's host and port, measured and
// closed at once without sending anything. Probes run on a pool of worker threads sharing
// one job queue, so testing a whole tree never blocks the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"

namespace calv {

// One queued test.
struct ProbeJob {
  std::string host;
  std::uint64_t entry_id = 0;
  std::uint16_t port = 0;
  std::uint64_t timeout_ms = 0;
};

// What a worker sends back: the whole milliseconds the connection took, or why it failed.
struct ProbeResult {
  std::uint64_t entry_id = 0;
  Result<std::uint64_t> outcome;
};

// The shortest connection time-out a probe uses, whatever it is given.
inline constexpr std::uint64_t kProbeMinTimeoutMs = 50;
// How many workers the window starts.
inline constexpr std::size_t kProbeWorkers = 24;

// The connect time-out for a requested one: never under 50 ms.
std::uint64_t effective_probe_timeout(std::uint64_t timeout_ms);

// Resolves the host (IP literals without a lookup), then tries each address in the
// resolver's order with the effective time-out; the latency counts from before the
// resolution. Failures: "nom introuvable ({})" with the lookup's text, "aucune adresse",
// or the last attempt's text ("{} (os error {})" or "connection timed out"). Blocks; runs
// on a worker only.
Result<std::uint64_t> tcp_probe(std::string host, std::uint16_t port, std::uint64_t timeout_ms);

// What a worker runs for a job; tcp_probe outside tests.
using ProbeFn = std::function<Result<std::uint64_t>(const ProbeJob&)>;

// Starts `count` detached workers (at least one) sharing one unbounded job queue, and
// returns its sending end. Each worker takes a job, probes, sends the result on its copy
// of `results` and asks `waker` for a frame. A worker ends when every job sender is gone,
// or when the results' receiver is gone (at its next send); a job still queued then is
// dropped.
Sender<ProbeJob> start_probe_workers(std::size_t count, const Sender<ProbeResult>& results,
                                     std::shared_ptr<Waker> waker, ProbeFn probe = {});

}  // namespace calv
