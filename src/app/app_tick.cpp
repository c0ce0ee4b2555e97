// Housekeeping after the panels and dialogs. The data file is written here when it changed;
// a failed write is retried 15 seconds later, not at every frame. The other steps
// (reachability, vault fetches, backups, sessions, clipboard, idle lock) come with their
// subsystems.
#include "app/app.hpp"

namespace calv {

void App::tick() {
  // Results of the workers: drained so that the channels never grow while nobody reads.
  while (auto r = monitor_results.rx.try_recv()) reachability[r->entry] = std::move(r->state);
  while (auto r = backup_results.rx.try_recv()) handle_backup_result(std::move(*r));
  while (auto r = vault_results.rx.try_recv()) vault_fetching.erase(r->entry);

  if (dirty && data && (!save_retry_at || now() >= *save_retry_at)) {
    if (save_data()) {
      save_retry_at.reset();
    } else {
      save_retry_at = now() + kSaveRetryDelay;
      if (waker) waker->request_repaint_after(kSaveRetryDelay);
    }
  }
}

}  // namespace calv
