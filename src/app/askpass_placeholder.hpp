// Entry of the askpass client mode (ssh and sftp start this program as their askpass
// helper). The askpass bridge brings the real function; until then no call is handled.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace calv {

// The exit status when the call was an askpass call and was handled; none otherwise.
std::optional<int> askpass_helper_main(const std::vector<std::string>& args);

}  // namespace calv
