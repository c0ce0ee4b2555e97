// The single-instance lock: an exclusive BSD lock on "instance.lock" beside the data file.
#pragma once

#include <filesystem>

#include "base/fd.hpp"

namespace calv {

struct InstanceLockAttempt {
  UniqueFd fd;           // holds the lock when set
  bool refused = false;  // another process holds it
  int error = 0;         // neither: the errno of the step that failed
};

// Creates the folder and the lock file (mode 0600, never truncated), and asks for the lock
// without waiting. Any failure other than a lock held elsewhere gives neither fd nor refusal
// but its errno. Opening never waits (a named pipe planted under the name fails at once).
InstanceLockAttempt try_instance_lock(const std::filesystem::path& data_file);

}  // namespace calv
