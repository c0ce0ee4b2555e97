/*
 * Sets SIGPIPE to ignored through sigaction, with no flags and an empty mask.
 */
#include "base/signals.hpp"

#include <csignal>

namespace calv {

void ignore_sigpipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace calv
