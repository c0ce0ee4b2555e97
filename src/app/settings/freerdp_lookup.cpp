#include "app/settings/freerdp_lookup.hpp"

#include <thread>

namespace calv {

FreeRdpLookup::FreeRdpLookup(Detect detect) : detect_(std::move(detect)) {}

std::optional<std::optional<FreeRdpProgram>> FreeRdpLookup::answer() {
  if (!started_) {
    started_ = true;
    std::thread([shared = shared_, detect = detect_] {
      std::optional<FreeRdpProgram> found = detect();
      std::lock_guard lock(shared->mu);
      shared->found = std::move(found);
    }).detach();
  }
  std::lock_guard lock(shared_->mu);
  return shared_->found;
}

}  // namespace calv
