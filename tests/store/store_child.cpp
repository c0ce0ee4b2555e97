// Helper process for the persistence tests.
//   store_child lock DATA_FILE   take the instance lock, print "locked" or "refused", then wait
//   store_child syslog ON|OFF    log two lines (one plain with a NUL and "%s", one from the AI)
//                                with the system-log copy on or off, then exit
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "model/activity_log.hpp"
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
  if (cmd == "syslog") {
    calv::Data data;
    data.settings.activity_log = true;
    data.settings.log_syslog = std::string(argv[2]) == "ON";
    calv::log_activity(data, std::string("Connexion 100 %s\0fin", 20));
    data.ai_frame = true;
    calv::log_activity(data, "Entrée modifiée");
    return data.log.size() == 2 ? 0 : 3;
  }
  return 2;
}
