// Reachability probes started from the window: the entry's state becomes "Test en cours…"
// and the job goes to the probe workers, started with the first probe. The results come
// back through the housekeeping step.
#include "app/app.hpp"
#include "app/housekeeping/probe_target.hpp"

namespace calv {

void App::test_connection(const Entry& entry, std::uint64_t timeout_ms) {
  std::optional<ProbeTarget> target = probe_target(entry);
  if (!target) return;
  // During a monitoring pass the last answer stays shown until the new one arrives.
  if (!(housekeeping.monitor_pass && sessions.reachability.contains(entry.id))) {
    sessions.reachability[entry.id] = Reachability{};
  }
  if (!housekeeping.probe_jobs) {
    housekeeping.probe_jobs = start_probe_workers(kProbeWorkers, housekeeping.monitor_results.tx, waker);
  }
  // A closed queue drops the job without a word.
  (void)housekeeping.probe_jobs->send(ProbeJob{std::move(target->host), entry.id, target->port, timeout_ms});
}

}  // namespace calv
