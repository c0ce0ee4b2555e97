#include "app/settings/freerdp_lookup.hpp"

#include <system_error>
#include <thread>

namespace calv {

FreeRdpLookup::FreeRdpLookup(Detect detect) : detect_(std::move(detect)) {}

FreeRdpLookup::~FreeRdpLookup() {
  if (thread_.joinable()) thread_.join();
}

void FreeRdpLookup::refresh(std::function<void()> done) {
  started_ = true;
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->running) return;
    shared_->running = true;
    shared_->found.reset();
  }
  // The previous detection has answered; only its last step (the repaint request) may still run.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([shared = shared_, detect = detect_, done = std::move(done)] {
      std::optional<FreeRdpProgram> found = detect();
      {
        std::lock_guard lock(shared->mu);
        shared->found = std::move(found);
        shared->running = false;
      }
      if (done) done();
    });
  } catch (const std::system_error&) {
    // No thread now: the next refresh tries again.
    std::lock_guard lock(shared_->mu);
    shared_->running = false;
  }
}

std::optional<std::optional<FreeRdpProgram>> FreeRdpLookup::answer() {
  if (!started_) refresh();
  std::lock_guard lock(shared_->mu);
  return shared_->found;
}

}  // namespace calv
