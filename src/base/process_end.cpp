/*
 * Counts live guards so that the end of main knows whether a worker still runs.
 */
#include "base/process_end.hpp"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace calv {

namespace {
std::atomic<std::size_t> g_running{0};
}  // namespace

LibraryWork::LibraryWork() { g_running.fetch_add(1); }
LibraryWork::~LibraryWork() {
  // A moved-from guard skips this, so one worker counts once.
  if (held_) g_running.fetch_sub(1);
}

int settle_process_end(int status) {
  if (g_running.load() == 0) return status;
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace calv
