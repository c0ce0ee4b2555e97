// Collection of children that nobody waits for.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace calv {

// Hands a child of ours to the process-wide reaper thread, which collects its exit status
// as soon as it ends so it never stays a zombie. Only this pid is ever waited for (never
// "any child"), so children that other code waits for are not stolen. The thread is started
// on first use and lives as long as the process.
void reap_in_background(pid_t pid);

// How many handed-over children have not ended yet (for tests and diagnostics).
std::size_t reaper_pending();

}  // namespace calv
