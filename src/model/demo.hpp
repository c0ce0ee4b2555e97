// The small fixed tree shown when there is no data of its own: four folders, one nested folder,
// a credential and ten connections with made-up addresses (the documentation range 192.0.2.0/24
// and host names in the reserved ".test" domain).
#pragma once

#include "base/clock.hpp"
#include "model/data.hpp"

namespace calv {

// The domain of the demonstration host names; reserved for testing, it never resolves.
inline constexpr const char* kDemoDomain = "exemple.test";

// The default data set with the demonstration entries (ids 1 to 16, created and modified at
// the clock's current time) and one activity-log line. Never fails.
Data create_demo_data(const Clock& clock = system_clock());

}  // namespace calv
