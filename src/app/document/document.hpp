// The data set and its file: what is loaded, the store that reads and writes it, whether it
// changed since the last write, why it could not be read, the master password being typed on
// the lock screen, and the retry of a failed write.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/document/entry_lookup.hpp"
#include "base/clock.hpp"
#include "base/secret.hpp"
#include "model/data.hpp"
#include "store/store.hpp"

namespace calv {

// A failed write is tried again this long after, not at every frame.
inline constexpr std::chrono::seconds kSaveRetryDelay{15};

struct DocumentState {
  // Absent while the vault is locked, while an encrypted file waits for its master password
  // and when the data file could not be read.
  std::optional<Data> data;
  // In demonstration mode, a store without a path.
  Store store;
  bool dirty = false;
  // Why the data file could not be read at start; the lock screen shows it.
  std::optional<std::string> load_error;
  SecretString lock_password;  // typed on the lock screen; zeroed after every attempt
  std::optional<std::string> unlock_error;
  std::uint32_t unlock_attempts = 0;  // failed since the last unlock
  // The password field takes the keyboard at its next drawing: when the lock screen comes,
  // and after a failed attempt (the attempt ends the field's editing), so that what the
  // person types next goes into it.
  bool lock_focus = true;
  std::optional<Clock::Mono> save_retry_at;
  // The loaded entries by id and by folder.
  EntryLookup entries;

  bool locked() const { return !data.has_value(); }
};

// Where the data comes from at start: the data file "donnees.json" in `folder` (the store
// takes the single-instance lock; another running instance makes it read-only), or, without
// a folder, demonstration data in memory and a store without a path. A missing file gives
// the demonstration data too, the store keeping its path so that the first save creates the
// file; an encrypted file leaves the data absent for the lock screen; an unreadable one
// leaves it absent with the reason in `load_error`.
void open_document(DocumentState& doc, const std::optional<std::filesystem::path>& folder, const Clock& clock);

}  // namespace calv
