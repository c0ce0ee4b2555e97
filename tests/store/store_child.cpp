// Helper process for the persistence tests.
//   store_child lock DATA_FILE        open the store, take the instance lock, print "locked" or
//                                     "refused" (then "read-only"), then wait to be killed
//   store_child syslog ON|OFF|LOGOFF  log two lines (one plain with a NUL and "%s", one from the
//                                     AI) with the system-log copy on, off, or on while the
//                                     activity log itself is off, then exit
//   store_child save-loop DATA_FILE plain|enc
//                                     save ever-changing data sets until killed
//   store_child save DATA_FILE N      save a data set of N entries and print "ok" or the error
//   store_child save-at DATA_FILE N UNIX
//                                     the same, the automatic copy named after the UTC time
//                                     UNIX (seconds since 1970)
//   store_child open DATA_FILE        print the outcome of opening the data file
//   store_child protect DATA_FILE PW  take the lock, set the master password, save; print
//                                     "ok" or the error, then "plain copies" or "sealed copies"
//   store_child unlock-save DATA_FILE PW
//                                     open, print "plain copies"/"sealed copies", unlock, save,
//                                     print "ok" or the error and the copies' state again
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "model/activity_log.hpp"
#include "sample_data.hpp"
#include "store/store.hpp"

namespace {

std::string outcome_text(const calv::LoadOutcome& o) {
  using namespace calv::load_outcome;
  if (std::holds_alternative<Plain>(o)) return "Plain";
  if (std::holds_alternative<Encrypted>(o)) return "Encrypted";
  if (std::holds_alternative<Missing>(o)) return "Missing";
  return std::get<Error>(o).message;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string cmd = argv[1];
  if (cmd == "lock") {
    auto opened = calv::Store::open(argv[2]);
    const bool locked = opened.store.acquire_instance_lock();
    std::printf("%s\n", locked ? "locked" : opened.store.read_only() ? "refused read-only" : "?");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  if (cmd == "syslog") {
    // ON: log and copy; OFF: log without copy; LOGOFF: copy asked for but the log is off.
    const std::string mode = argv[2];
    calv::Data data;
    data.settings.activity_log = mode != "LOGOFF";
    data.settings.log_syslog = mode != "OFF";
    calv::log_activity(data, std::string("Connexion 100 %s\0fin", 20), false);
    calv::log_activity(data, "Entrée modifiée", true);
    return data.log.size() == (mode == "LOGOFF" ? 0u : 2u) ? 0 : 3;
  }
  if (cmd == "save-loop" && argc >= 4) {
    auto opened = calv::Store::open(argv[2]);
    // The file left by the previous saver may be either form; this one writes its own.
    const bool enc = std::string(argv[3]) == "enc";
    if (!opened.store.set_master_password(enc ? std::optional<std::string_view>("pw")
                                              : std::nullopt))
      return 3;
    for (int i = 0;; ++i) {
      if (!opened.store.save(calv::test::sample_data(1 + i % 40, std::to_string(i)))) return 4;
      if (i == 0) {
        std::fputs("r", stdout);
        std::fflush(stdout);
      }
    }
  }
  if ((cmd == "save" && argc >= 4) || (cmd == "save-at" && argc >= 5)) {
    // A file-size limit must show up as a failed write, not as a killed process.
    ::signal(SIGXFSZ, SIG_IGN);
    auto opened = calv::Store::open(argv[2]);
    calv::FakeClock clock(cmd == "save-at" ? std::atoll(argv[4]) : 0, 0);
    if (cmd == "save-at") opened.store.set_clock(clock);
    auto r = opened.store.save(calv::test::sample_data(std::atoi(argv[3])));
    std::printf("%s\n", r ? "ok" : r.error().c_str());
    return 0;
  }
  if ((cmd == "protect" || cmd == "unlock-save") && argc >= 4) {
    auto opened = calv::Store::open(argv[2]);
    calv::Store& store = opened.store;
    auto copies = [&] { std::printf("%s\n", store.plain_copies_remain() ? "plain copies" : "sealed copies"); };
    if (!store.acquire_instance_lock()) return 3;
    std::optional<calv::Data> data;
    if (cmd == "protect") {
      if (auto* plain = std::get_if<calv::load_outcome::Plain>(&opened.outcome)) data = std::move(plain->data);
      if (!data || !store.set_master_password(std::string_view(argv[3]))) return 4;
    } else {
      copies();
      auto unlocked = store.unlock(argv[3]);
      if (!unlocked) return 5;
      data = std::move(*unlocked);
    }
    auto r = store.save(*data);
    std::printf("%s\n", r ? "ok" : r.error().c_str());
    copies();
    return 0;
  }
  if (cmd == "open") {
    auto opened = calv::Store::open(argv[2]);
    std::printf("%s\n", outcome_text(opened.outcome).c_str());
    return 0;
  }
  return 2;
}
