// Askpass mode of the executable: started by ssh or sftp through SSH_ASKPASS, it relays
// the prompt to the window process and prints the answer.
#pragma once

#include <optional>

namespace calv {

// Not in askpass mode: nullopt (start-up goes on). Otherwise the exit code of the process
// (0 with the answer printed, 1 with nothing printed).
std::optional<int> askpass_helper_main(int argc, char** argv);

}  // namespace calv
