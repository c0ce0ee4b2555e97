// Housekeeping after the panels and dialogs. The data file is written here when it changed;
// a failed write is tried again 15 seconds later, not at every frame. The other steps
// (worker results, reachability, vault fetches, backups, sessions, clipboard, idle lock,
// suspend check) come with their subsystems.
#include "app/app.hpp"

namespace calv {

void App::tick() {
  poll_sessions();
  if (doc.dirty && doc.data && (!doc.save_retry_at || now() >= *doc.save_retry_at)) {
    if (save_data()) {
      doc.save_retry_at.reset();
    } else {
      doc.save_retry_at = now() + kSaveRetryDelay;
      if (waker) waker->request_repaint_after(kSaveRetryDelay);
    }
  }
}

}  // namespace calv
