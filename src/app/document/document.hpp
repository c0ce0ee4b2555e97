// The data set and its file: what is loaded, the store that reads and writes it, whether it
// changed since the last write, why it could not be read, the master password being typed on
// the lock screen, and the retry of a failed write.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document/background_save.hpp"
#include "app/document/entry_lookup.hpp"
#include "base/clock.hpp"
#include "base/secret.hpp"
#include "model/data.hpp"
#include "base/channel.hpp"
#include "base/waker.hpp"
#include "store/store.hpp"

namespace calv {

// A failed write is tried again this long after, not at every frame.
inline constexpr std::chrono::seconds kSaveRetryDelay{15};
// The interface thread's share of copying the data set for a write or a backup, per frame.
inline constexpr std::chrono::microseconds kSnapshotSlice{4000};

// Whether the data changed since it was last handed to a write, and how many times it
// changed: every `= true` counts one change, so that what is derived from the data (lists,
// counts, search results) is derived again only after a change.
class ChangeFlag {
 public:
  ChangeFlag& operator=(bool changed) noexcept {
    if (changed) ++revision_;
    set_ = changed;
    return *this;
  }
  // The data set was replaced by one read back from its file, with nothing left to write:
  // nothing derived from the old one (lists, a copy held for a write) passes for the new one.
  void replaced() noexcept {
    ++revision_;
    set_ = false;
  }
  operator bool() const noexcept { return set_; }
  std::uint64_t revision() const noexcept { return revision_; }

 private:
  bool set_ = false;
  std::uint64_t revision_ = 0;
};

struct DocumentState {
  // Absent while the vault is locked, while an encrypted file waits for its master password
  // and when the data file could not be read.
  std::optional<Data> data;
  // In demonstration mode, a store without a path.
  Store store;
  ChangeFlag dirty;
  // Why the data file could not be read at start; the lock screen shows it.
  std::optional<std::string> load_error;
  SecretString lock_password;  // typed on the lock screen; zeroed after every attempt
  std::optional<std::string> unlock_error;
  std::uint32_t unlock_attempts = 0;  // failed since the last unlock
  // The unlock attempt whose key derivation runs on a worker thread; the lock screen says it
  // is working meanwhile and takes no other attempt.
  std::optional<OneShotReceiver<UnlockResult>> unlock_running;
  // The password field takes the keyboard at its next drawing: when the lock screen comes,
  // and after a failed attempt (the attempt ends the field's editing), so that what the
  // person types next goes into it.
  bool lock_focus = true;
  std::optional<Clock::Mono> save_retry_at;
  // Activity-log lines from before the data was loaded (the move from the former folder),
  // written before the next line once it is.
  std::vector<std::string> pending_log;
  // The writes of the housekeeping step, away from the interface; made by the App.
  std::unique_ptr<BackgroundSave> saving;
  // The loaded entries by id and by folder.
  EntryLookup entries;
  // The data file being read and parsed on a worker thread while the window draws its first
  // frames (start_open_document); absent once its outcome was taken.
  std::optional<OneShotReceiver<StoreOpen>> opening;

  bool locked() const { return !data.has_value(); }
};

// Where the data comes from at start: the data file "donnees.json" in `folder` (the store
// takes the single-instance lock; another running instance makes it read-only), or, without
// a folder, demonstration data in memory and a store without a path. A missing file gives
// the demonstration data too, the store keeping its path so that the first save creates the
// file; an encrypted file leaves the data absent for the lock screen; an unreadable one
// leaves it absent with the reason in `load_error`.
void open_document(DocumentState& doc, const std::optional<std::filesystem::path>& folder, const Clock& clock);

// The same with a folder, with the reading and parsing of "donnees.json" (and the taking of
// the single-instance lock) on a worker thread that asks `waker` for a frame once done: the
// window draws meanwhile, without data. poll_open_document takes the outcome. `before_read`,
// when set, runs on that thread first.
void start_open_document(DocumentState& doc, const std::filesystem::path& folder,
                         const std::shared_ptr<Waker>& waker, const Clock& clock,
                         std::function<void()> before_read = {});

// Takes the outcome of start_open_document once it came (with `wait`, waits for it), as
// open_document would have left the document; true then. False while the worker reads, or
// when nothing is being opened.
bool poll_open_document(DocumentState& doc, const Clock& clock, bool wait = false);

}  // namespace calv
