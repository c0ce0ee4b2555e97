// Helper process for the persistence tests.
//   store_child lock DATA_FILE   take the instance lock, print "locked" or "refused", then wait
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "store/instance_lock.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string cmd = argv[1];
  if (cmd == "lock") {
    auto attempt = calv::try_instance_lock(argv[2]);
    std::printf("%s\n", attempt.fd ? "locked" : attempt.refused ? "refused" : "none");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  return 2;
}
