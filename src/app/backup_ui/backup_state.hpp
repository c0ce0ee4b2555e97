// What the App keeps for the backups to outside destinations: the destinations with a backup
// or a restore fetch under way, the backups waiting for their bytes, the channel their threads
// report on, the last check for due backups, and the state of the destination and
// rclone-remote dialogs.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/rclone.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "model/backup_dest.hpp"
#include "ui/picker.hpp"

namespace calv {

// What a backup or restore-fetch thread sends back.
struct BackupOutcome {
  enum class Kind : std::uint8_t { Backup, Restore };
  Kind kind = Kind::Backup;
  std::uint64_t id = 0;
  bool ok = false;
  std::string text;    // the summary or the reason; empty for a fetched restore
  SecretString bytes;  // a restore's fetched copy
};

// A backup asked for whose bytes are not ready yet: the copy of the data set it sends is being
// taken (a slice per frame), or the data file waits for the writes to catch up with the data.
struct WaitingBackup {
  Target target;  // a copy; its secrets are wiped when it is handed on or dropped
  bool from_file = false;  // sends the data file as stored (encrypted under the master password)
};

struct BackupState {
  // Every destination with a backup or restore fetch asked for, waiting or under way.
  std::vector<std::uint64_t> running_backups;
  std::vector<WaitingBackup> waiting;
  // One flag per backup thread reading the data file, set once it has read it: no write
  // replaces the file before, so the backup holds the data as it was when it started.
  std::vector<std::shared_ptr<std::atomic<bool>>> file_reads;
  Channel<BackupOutcome> results = Channel<BackupOutcome>::unbounded();
  std::optional<Clock::Mono> last_due_check;

  // The destination dialog: the copy being edited, and its write test.
  std::optional<Target> editing_target;
  std::optional<Receiver<Result<std::string>>> write_test;
  std::optional<Result<std::string>> write_test_result;
  // The folder chooser of "Parcourir…".
  std::optional<FilePick> pick;
  // The remotes of the user's rclone configuration, read once per opening of the dialog by a
  // worker that answers on `rclone_listing` (rclone can take its time to start).
  std::optional<Result<std::vector<RcloneRemote>>> rclone_remotes;
  std::optional<Receiver<Result<std::vector<RcloneRemote>>>> rclone_listing;
  // The rclone remote creation dialog.
  std::optional<RcloneRemoteForm> rclone_form;
  std::optional<Receiver<Result<std::string>>> rclone_create;
  std::optional<std::string> rclone_create_error;

  // The remotes are read again the next time the dialog needs them; a listing under way is
  // dropped with its answer.
  void forget_rclone_remotes() {
    rclone_remotes.reset();
    rclone_listing.reset();
  }

  bool running(std::uint64_t id) const {
    for (std::uint64_t r : running_backups)
      if (r == id) return true;
    return false;
  }
  void release(std::uint64_t id) { std::erase(running_backups, id); }
  bool file_read_pending() {
    std::erase_if(file_reads, [](const auto& done) { return done->load(); });
    return !file_reads.empty();
  }

  void wipe_secrets() noexcept {
    if (editing_target) {
      editing_target->secret.wipe();
      editing_target->password.wipe();
    }
    if (rclone_form) rclone_form->wipe_secrets();
  }
};

}  // namespace calv
