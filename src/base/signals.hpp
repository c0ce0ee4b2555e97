// Process-wide signal set-up.
#pragma once

namespace calv {

// Ignores SIGPIPE for the whole process, so a write to a closed pipe or socket fails with
// EPIPE where it happens instead of killing the program. main() calls it before anything
// else; calling it again does nothing more. Children get SIGPIPE back at its default (the
// spawning helper resets every signal), so `producer | head` style pipelines still end.
void ignore_sigpipe();

}  // namespace calv
