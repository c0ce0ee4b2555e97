#include "store/store.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "model/data_json.hpp"
#include "store/instance_lock.hpp"
#include "store/private_file.hpp"

namespace calv {

namespace fs = std::filesystem;

namespace {

// The envelope as text, written over `target` through `temporary`. An encrypted payload is
// written as it stands between the envelope's other members, so that megabytes of Base64 are
// not copied once more; a plain one is escaped into the text.
Result<void> write_envelope(const fs::path& target, const fs::path& temporary,
                            const FileV1& file) {
  if (file.encrypted) {
    if (auto pieces = serialize_envelope_pieces(file)) {
      const std::string_view parts[] = {pieces->head.view(), pieces->payload,
                                        pieces->tail.view()};
      return replace_file(target, temporary, parts);
    }
  }
  const SecretString text = serialize_envelope(file);
  return replace_file(target, temporary, text.view());
}

}  // namespace

StoreOpen Store::open(const fs::path& path) {
  StoreOpen out{Store(), load_outcome::Missing{}};
  Store& s = out.store;
  s.path_ = path;
  s.target_ = resolve_final_link(path);
  auto bytes = read_whole_file(*s.target_);
  if (!bytes) {
    // A link whose target is missing (a synchronised folder not mounted yet, say) is not a
    // first start: writing a new data set through it would land in that folder unseen.
    if (bytes.error().err == ENOENT && *s.target_ != path) {
      out.outcome = load_outcome::Error{fmt::format(
          "Le fichier de données « {} » est un lien vers « {} », qui n'existe pas (dossier non monté ?). "
          "Rien n'est écrit : rétablissez la cible puis relancez Calvanesse.",
          path.string(), s.target_->lexically_normal().string())};
      return out;
    }
    if (bytes.error().err == ENOENT) return out;
    out.outcome = load_outcome::Error{"Lecture impossible : " + bytes.error().text};
    return out;
  }
  auto file = parse_envelope(bytes->view());
  if (!file) {
    out.outcome = load_outcome::Error{"Fichier illisible : " + file.error()};
    return out;
  }
  if (file->encrypted) {
    s.encrypted_ = true;
    if (file->salt) {
      if (auto salt = base64_decode(*file->salt)) s.salt_ = std::move(*salt);
    }
    s.envelope_ = std::move(*file);
    // Copies left in clear by an earlier run whose rewriting failed are rewritten at the
    // next save, and the person is told until then.
    s.reseal_copies_ = s.any_plain_copy();
    out.outcome = load_outcome::Encrypted{};
    return out;
  }
  auto data = parse_data(file->payload.view());
  if (!data) {
    out.outcome = load_outcome::Error{"Données illisibles : " + data.error()};
    return out;
  }
  out.outcome = load_outcome::Plain{std::move(*data)};
  return out;
}

Result<FileV1> Store::seal(std::string_view json, std::string& sealed, SecretString payload) const {
  FileV1 file;
  if (!key_) return fail("Coffre verrouillé");
  const std::string nonce = random_bytes(kNonceSize);
  if (!aead_seal_into(*key_, as_bytes(nonce), json, sealed)) return fail("Chiffrement impossible");
  file.format = 2;
  file.encrypted = true;
  file.salt = base64_encode(salt_);
  file.nonce = base64_encode(nonce);
  file.payload = std::move(payload);
  base64_encode_append(sealed, file.payload);
  file.kdf = kdf_;
  return file;
}

void Store::keep_buffer(SecretString buffer) noexcept {
  if (buffer.capacity() == 0) return;
  buffer.clear();
  for (SecretString& b : buffers_) {
    if (b.capacity() == 0) {
      b = std::move(buffer);
      return;
    }
  }
  // Both places are taken: the buffer is wiped and freed as it goes.
}

SecretString Store::take_buffer() noexcept {
  SecretString& b = buffers_[0].capacity() >= buffers_[1].capacity() ? buffers_[0] : buffers_[1];
  return std::move(b);
}

void Store::reuse_buffers(Store& spent) noexcept {
  for (SecretString& b : spent.buffers_) keep_buffer(std::move(b));
  if (spent.envelope_) keep_buffer(std::move(spent.envelope_->payload));
  if (sealed_.capacity() < spent.sealed_.capacity()) sealed_ = std::move(spent.sealed_);
}

Result<void> Store::save(const Data& data) {
  if (!path_ || read_only_) return {};
  SecretString json = take_buffer();
  if (json.capacity() == 0) {
    json = serialize_data(data);  // sized for the data set at once
  } else {
    serialize_data(data, json);
  }
  FileV1 file;
  if (encrypted_) {
    auto sealed = seal(json.view(), sealed_, take_buffer());
    keep_buffer(std::move(json));
    if (!sealed) return fail(sealed.error());
    file = std::move(*sealed);
  } else {
    file.format = 1;
    file.encrypted = false;
    file.payload = std::move(json);
  }
  if (path_->has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path_->parent_path(), ec);
    if (ec) {
      keep_buffer(std::move(file.payload));
      return fail(os_error_text(ec.value()));
    }
  }
  if (!backup_taken_) {
    backup_taken_ = true;
    first_copy_ = backup_now();
  }
  const fs::path& target = target_ ? *target_ : *path_;
  if (auto written = write_envelope(target, temporary_sibling(target), file); !written) {
    keep_buffer(std::move(file.payload));
    return written;
  }
  // The envelope written replaces the one kept; the one replaced lends its payload's buffer
  // to the next save.
  if (envelope_) keep_buffer(std::move(envelope_->payload));
  envelope_ = std::move(file);
  if (reseal_copies_ && encrypted_) reseal_copies_ = !reseal_plain_copies();
  return {};
}

Store Store::writer() const {
  Store w;
  w.path_ = path_;
  w.target_ = target_;
  w.salt_ = salt_;
  w.kdf_ = kdf_;
  w.encrypted_ = encrypted_;
  if (key_) w.key_ = key_->clone();
  w.backup_taken_ = backup_taken_;
  w.first_copy_ = first_copy_;
  w.read_only_ = read_only_;
  w.read_only_cause_ = read_only_cause_;
  w.reseal_copies_ = reseal_copies_;
  w.clock_ = clock_;
  return w;
}

void Store::adopt_write(Store& writer) {
  if (writer.envelope_) std::swap(envelope_, writer.envelope_);
  backup_taken_ = writer.backup_taken_;
  first_copy_ = std::move(writer.first_copy_);
  reseal_copies_ = writer.reseal_copies_;
}

bool Store::reseal_plain_copies() const {
  bool all = true;
  for (const BackupInfo& copy : list_backups()) {
    // What cannot be read or is not an envelope holds no data set of ours to protect.
    auto bytes = read_whole_file(copy.path);
    if (!bytes) continue;
    auto file = parse_envelope(bytes->view());
    bytes->wipe();
    if (!file || file->encrypted) continue;
    std::string sealed_bytes;
    auto sealed = seal(file->payload.view(), sealed_bytes, SecretString());
    file->payload.wipe();
    if (!sealed || !write_envelope(copy.path, temporary_sibling(copy.path), *sealed)) all = false;
  }
  return all;
}

bool Store::any_plain_copy() const {
  for (const BackupInfo& copy : list_backups()) {
    auto bytes = read_whole_file(copy.path);
    if (!bytes) continue;
    auto file = parse_envelope(bytes->view());
    bytes->wipe();
    if (file && !file->encrypted) return true;
  }
  return false;
}

Result<UnlockJob> Store::prepare_unlock(std::string_view password) const {
  if (!envelope_) return fail("Aucune donnée chiffrée");
  const Kdf k = envelope_->kdf.value_or(Kdf{});
  if (!kdf_within_bounds(k)) return fail("Paramètres de chiffrement du fichier non pris en charge");
  // The whole envelope is checked before the key is derived: a damaged or forged file costs
  // no derivation (a fraction of a second and tens of megabytes each).
  if (auto inputs = check_derivation_inputs(as_bytes(salt_), k); !inputs)
    return fail(inputs.error());
  std::optional<std::string> nonce;
  if (envelope_->nonce) nonce = base64_decode(*envelope_->nonce);
  if (!nonce || nonce->size() != kNonceSize)
    return fail("Fichier incomplet ou abîmé : restaurez une sauvegarde (Paramètres › Données)");
  auto sealed = base64_decode(envelope_->payload.view());
  if (!sealed) return fail("Fichier incomplet");
  // Shorter than the tag: nothing can authenticate, whatever the password.
  if (sealed->size() < kTagSize) return fail("Mot de passe incorrect");
  return UnlockJob{SecretString(password), salt_, k, std::move(*nonce), std::move(*sealed)};
}

UnlockResult run_unlock_job(const UnlockJob& job) {
  auto key = derive_key(job.password.view(), as_bytes(job.salt), job.kdf);
  if (!key) return fail(key.error());
  auto plain = aead_open(*key, as_bytes(job.nonce), job.sealed);
  if (!plain) return fail("Mot de passe incorrect");
  auto data = parse_data(plain->view());
  plain->wipe();
  if (!data) return fail("Données illisibles : " + data.error());
  if (job.kdf != Kdf{}) {
    // Files written elsewhere with other parameters move to ours at the next save.
    std::string fresh_salt = random_bytes(kSaltSize);
    auto fresh = derive_key(job.password.view(), as_bytes(fresh_salt), Kdf{});
    if (!fresh) return fail(fresh.error());
    return UnlockedKey{std::move(*data), std::move(*fresh), std::move(fresh_salt)};
  }
  return UnlockedKey{std::move(*data), std::move(*key), job.salt};
}

Result<Data> Store::finish_unlock(UnlockResult result) {
  if (!result) return fail(result.error());
  key_ = std::move(result->key);
  salt_ = std::move(result->salt);
  kdf_ = Kdf{};
  return std::move(result->data);
}

Result<Data> Store::unlock(std::string_view password) {
  auto job = prepare_unlock(password);
  if (!job) return fail(job.error());
  return finish_unlock(run_unlock_job(*job));
}

Result<void> Store::set_master_password(const std::optional<std::string_view>& password) {
  if (password) {
    std::string fresh_salt = random_bytes(kSaltSize);
    auto key = derive_key(*password, as_bytes(fresh_salt), Kdf{});
    if (!key) return fail(key.error());
    key_ = std::move(*key);
    salt_ = std::move(fresh_salt);
    kdf_ = Kdf{};
    // Turning protection on: the copies taken so far hold every password in clear. A new
    // password over an old one leaves the copies as they are (they open with the old one).
    if (!encrypted_) reseal_copies_ = true;
    encrypted_ = true;
  } else {
    key_.reset();  // the SecretKey zeroes its bytes
    salt_.clear();
    encrypted_ = false;
    reseal_copies_ = false;
  }
  return {};
}

bool Store::verify_master_password(std::string_view password) const {
  if (!key_) return false;
  auto derived = derive_key(password, as_bytes(salt_), kdf_);
  if (!derived) return false;
  return derived->equals(*key_);
}

std::optional<SecretKey> Store::recording_key(std::string_view label) const {
  if (!key_ || !encrypted_) return std::nullopt;
  return keyed_blake2b(*key_, label);
}

void Store::forget_key() noexcept { key_.reset(); }

bool Store::acquire_instance_lock() {
  if (!path_ || !path_->has_parent_path()) return true;
  auto attempt = try_instance_lock(*path_);
  if (attempt.fd) {
    lock_ = std::move(attempt.fd);
    remove_copy_leftovers(*path_);
    return true;
  }
  // Without the lock another instance may be writing, or may start and write at any time:
  // this one must not.
  read_only_ = true;
  if (attempt.refused) {
    read_only_cause_ = ReadOnlyCause::OtherInstance;
    read_only_reason_ =
        "Calvanesse est déjà ouvert dans une autre fenêtre : cette fenêtre est en lecture seule";
  } else {
    read_only_cause_ = ReadOnlyCause::NoLock;
    read_only_reason_ = "Lecture seule, verrou impossible : " + os_error_text(attempt.error);
  }
  return false;
}

Result<void> Store::restore_backup(const fs::path& source) {
  if (!path_) return fail("Mode démonstration");
  if (read_only_)
    return fail("l'application est déjà ouverte dans une autre fenêtre (lecture seule)");
  auto bytes = read_whole_file(source);
  if (!bytes) return fail("Lecture impossible : " + bytes.error().text);
  if (auto file = parse_envelope(bytes->view()); !file)
    return fail("Sauvegarde illisible : " + file.error());
  (void)backup_now();
  const fs::path& target = target_ ? *target_ : *path_;
  return replace_file(target, temporary_sibling(target), bytes->view());
}

LoadOutcome Store::reopen() {
  if (!path_) return load_outcome::Missing{};
  StoreOpen fresh = Store::open(*path_);
  fresh.store.lock_ = std::move(lock_);
  fresh.store.read_only_ = read_only_;
  fresh.store.read_only_cause_ = read_only_cause_;
  fresh.store.read_only_reason_ = std::move(read_only_reason_);
  fresh.store.clock_ = clock_;
  *this = std::move(fresh.store);
  return std::move(fresh.outcome);
}

std::optional<fs::path> Store::backup_now() const {
  if (!path_) return std::nullopt;
  return backup_data_file(*path_, *clock_);
}

Result<fs::path> Store::copy_now() const {
  if (!path_) return fail("Mode démonstration");
  return copy_data_file(*path_, *clock_);
}

std::vector<BackupInfo> Store::list_backups() const {
  if (!path_) return {};
  return list_data_file_backups(*path_);
}

}  // namespace calv
