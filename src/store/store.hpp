// The open data file "donnees.json": reading it, writing it atomically, the master password
// and its key, the single-instance lock and the automatic copies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "model/data.hpp"
#include "store/backups.hpp"
#include "store/crypto.hpp"
#include "store/envelope.hpp"
#include "store/private_file.hpp"
#include "base/fd.hpp"

namespace calv {

namespace load_outcome {
struct Plain {
  Data data;
};
struct Encrypted {};
struct Missing {};
struct Error {
  std::string message;
};
}  // namespace load_outcome

using LoadOutcome = std::variant<load_outcome::Plain, load_outcome::Encrypted,
                                 load_outcome::Missing, load_outcome::Error>;

// Everything an unlock needs, taken from the store by Store::prepare_unlock once the cheap
// checks passed: the key derivation (up to 4 GiB and 64 passes for a file written elsewhere)
// then runs on a worker thread with no access to the store.
struct UnlockJob {
  SecretString password;
  std::string salt;  // raw bytes
  Kdf kdf;
  std::string nonce;
  std::string sealed;
};

// What the worker hands back: the data and the key to keep (with the salt it was derived
// with), or the ready-to-show error.
struct UnlockedKey {
  Data data;
  SecretKey key;
  std::string salt;
};
using UnlockResult = Result<UnlockedKey>;

// The slow part of an unlock: derivations, decryption and reading of the payload. Safe to
// run on any thread.
UnlockResult run_unlock_job(const UnlockJob& job);

struct StoreOpen;

// Why a store writes nothing.
enum class ReadOnlyCause : unsigned char {
  None,
  OtherInstance,  // another process holds the single-instance lock
  NoLock,         // the lock could not be set up at all (read-only folder, for instance)
};

// States: Plain (not encrypted, no key), Locked (encrypted, no key), Unlocked (encrypted,
// key present). Lives on the interface thread; move-only because it owns the key and the lock.
class Store {
 public:
  // Demonstration mode: no path, never writes.
  Store() = default;
  Store(Store&&) noexcept = default;
  Store& operator=(Store&&) noexcept = default;
  ~Store() = default;  // SecretKey wipes itself, UniqueFd releases the lock

  // Reads the data file at `path`; takes no lock. When `path` is a symbolic link it is
  // resolved here, once: saves and restores then replace the link's target (through a
  // sibling of the target) and the link stays a link. A link whose target does not exist is
  // an error naming both, never a missing file: nothing is to be written through it.
  static StoreOpen open(const std::filesystem::path& path);

  // Writes the data set atomically (sibling "tmp", fsync, rename). Success without writing
  // in demonstration and read-only modes. The first save of a run copies the old file first.
  // The first encrypted save after protection was turned on also rewrites, encrypted under
  // the new key, every automatic copy that still holds the data in plain form.
  Result<void> save(const Data& data);

  // A store that writes what this one would, for a write on another thread: the same paths,
  // mode, key (copied), salt, parameters and automatic-copy state, without the lock and the
  // envelope. Its save() then runs away from the interface; adopt_write() takes back what it
  // changed. This store must not change key or mode while the copy writes.
  Store writer() const;
  // Takes back from a writer() copy whose save ended what its save changed: the envelope
  // written (none when the write failed), the automatic-copy state and whether plain copies
  // are still to be encrypted. The envelope replaced goes into `writer`, so that whoever
  // drops it chooses the thread that pays for wiping it.
  void adopt_write(Store& writer);
  // Takes the buffers a save fills (the data set's JSON, its sealed bytes, the envelope's
  // payload) from a store that is being dropped after its write: a spent writer() copy, or
  // the one that received the envelope adopt_write() replaced. What held a secret was zeroed.
  void reuse_buffers(Store& spent) noexcept;

  // Decrypts the envelope kept in memory. On failure the store is left exactly as it was.
  // The same as prepare_unlock, run_unlock_job and finish_unlock one after the other.
  Result<Data> unlock(std::string_view password);
  // The checks that cost nothing (parameters within bounds, salt, nonce, payload), then the
  // job to run; the store is unchanged.
  Result<UnlockJob> prepare_unlock(std::string_view password) const;
  // Takes the key of a successful job; the error of a failed one, the store unchanged.
  Result<Data> finish_unlock(UnlockResult result);

  // Present: new salt, key derived with the default parameters, encrypted from the next save
  // (and, when the store was plain, the plain automatic copies are encrypted by that save).
  // Absent: the key is wiped and the next save writes the plain form. Writes nothing.
  Result<void> set_master_password(const std::optional<std::string_view>& password);

  // True when `password` gives the current key (compared in constant time).
  bool verify_master_password(std::string_view password) const;

  // BLAKE2b of `label` keyed with the file key; none unless encrypted and unlocked.
  std::optional<SecretKey> recording_key(std::string_view label) const;

  // Takes "instance.lock" beside the data file, then removes the temporary files that copies
  // cut short left in the copies' folder. False when the lock is not held: another
  // process holds it, or it cannot be set up at all (a read-only folder, for instance). The
  // store is then read-only for good and read_only_reason() says why. True in demonstration
  // mode, where nothing is ever written.
  bool acquire_instance_lock();

  // Puts the file at `source` back in place of the data file after checking its envelope
  // and taking one more automatic copy. The store in memory is unchanged: call reopen().
  Result<void> restore_backup(const std::filesystem::path& source);

  // Reads the data file again (after a restore) into a fresh store that keeps this store's
  // single-instance lock and read-only state: the lock belongs to the open file description,
  // so dropping it and taking it again could hand it to another process in between.
  LoadOutcome reopen();

  std::optional<std::filesystem::path> backup_now() const;
  // The same, with the reason when no copy could be made (demonstration mode has no file).
  Result<std::filesystem::path> copy_now() const;
  std::vector<BackupInfo> list_backups() const;

  // Locking of the data set by the application core: drops the key, keeps the envelope.
  void forget_key() noexcept;

  // Read access to the fields, for the callers and the tests.
  const std::optional<std::filesystem::path>& path() const noexcept { return path_; }
  // The file that saves replace: the data file, or the end of its chain of links.
  const std::optional<std::filesystem::path>& write_target() const noexcept { return target_; }
  const std::string& salt() const noexcept { return salt_; }
  const std::optional<FileV1>& envelope() const noexcept { return envelope_; }
  const Kdf& kdf() const noexcept { return kdf_; }
  bool encrypted() const noexcept { return encrypted_; }
  bool unlocked() const noexcept { return key_.has_value(); }
  bool backup_taken() const noexcept { return backup_taken_; }
  // The automatic copy taken before the first write of this store: none when there was no
  // file to copy or the copy failed (the write goes on either way).
  const std::optional<std::filesystem::path>& first_copy() const noexcept { return first_copy_; }
  bool read_only() const noexcept { return read_only_; }
  ReadOnlyCause read_only_cause() const noexcept { return read_only_cause_; }
  // The status line's sentence for a read-only store (at most 90 characters); empty otherwise.
  const std::string& read_only_reason() const noexcept { return read_only_reason_; }
  bool holds_lock() const noexcept { return static_cast<bool>(lock_); }
  // The data file is encrypted but some automatic copies still hold the data in clear: the
  // rewriting failed (a full disk, a read-only folder) and is tried again at every save. Read
  // from the copies themselves when an encrypted file is opened, so a failure outlives the run.
  bool plain_copies_remain() const noexcept { return encrypted_ && reseal_copies_; }

  // The clock that names automatic copies; tests inject a fake one.
  void set_clock(const Clock& clock) noexcept { clock_ = &clock; }

 private:
  // Rewrites the plain automatic copies as encrypted envelopes under the current key;
  // true when none is left plain.
  bool reseal_plain_copies() const;
  // True when an automatic copy holds a plain data set.
  bool any_plain_copy() const;
  // An encrypted envelope of `json` under the current key, salt and parameters, new nonce,
  // sealed through `sealed` and encoded into `payload` (both buffers reused).
  Result<FileV1> seal(std::string_view json, std::string& sealed, SecretString payload) const;
  // A buffer kept for the next save (zeroed here), or dropped when both places are taken.
  void keep_buffer(SecretString buffer) noexcept;
  // The kept buffer with the most room, or an empty one.
  SecretString take_buffer() noexcept;

  std::optional<std::filesystem::path> path_;
  std::optional<std::filesystem::path> target_;
  std::string salt_;  // raw bytes
  std::optional<FileV1> envelope_;
  Kdf kdf_;
  UniqueFd lock_;
  bool encrypted_ = false;
  std::optional<SecretKey> key_;
  bool backup_taken_ = false;
  std::optional<std::filesystem::path> first_copy_;
  bool read_only_ = false;
  ReadOnlyCause read_only_cause_ = ReadOnlyCause::None;
  std::string read_only_reason_;
  bool reseal_copies_ = false;  // protection turned on: plain copies still to be encrypted
  const Clock* clock_ = &system_clock();
  // What the last saves filled, kept so that a large data set is not serialised, sealed and
  // encoded into fresh memory each time (page faults on tens of megabytes). Zeroed and empty
  // between saves; never copied by writer().
  SecretString buffers_[2];
  std::string sealed_;  // ciphertext only: not secret
};

struct StoreOpen {
  Store store;
  LoadOutcome outcome;
};

}  // namespace calv
