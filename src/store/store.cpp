#include "store/store.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <unistd.h>

#include "base/os_error.hpp"
#include "model/data_json.hpp"
#include "store/instance_lock.hpp"
#include "store/private_file.hpp"

namespace calv {

namespace fs = std::filesystem;

fs::path temporary_sibling(const fs::path& data_file) {
  fs::path tmp = data_file;
  tmp.replace_extension("tmp");
  return tmp;
}

StoreOpen Store::open(const fs::path& path) {
  StoreOpen out{Store(), load_outcome::Missing{}};
  Store& s = out.store;
  s.path_ = path;
  auto bytes = read_whole_file(path);
  if (!bytes) {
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

Result<void> Store::save(const Data& data) {
  if (!path_ || read_only_) return {};
  SecretString json = serialize_data(data);
  FileV1 file;
  if (encrypted_) {
    if (!key_) return fail("Coffre verrouillé");
    const std::string nonce = random_bytes(kNonceSize);
    auto sealed = aead_seal(*key_, as_bytes(nonce), json.view());
    if (!sealed) return fail("Chiffrement impossible");
    file.format = 2;
    file.encrypted = true;
    file.salt = base64_encode(salt_);
    file.nonce = base64_encode(nonce);
    base64_encode_append(*sealed, file.payload);
    file.kdf = kdf_;
  } else {
    file.format = 1;
    file.encrypted = false;
    file.payload = std::move(json);
  }
  json.wipe();
  // An encrypted payload is written as it stands between the envelope's other members, so
  // that megabytes of Base64 are not copied once more; a plain one is escaped into the text.
  std::optional<EnvelopePieces> pieces;
  SecretString text;
  if (file.encrypted) pieces = serialize_envelope_pieces(file);
  if (!pieces) text = serialize_envelope(file);
  const fs::path& target = *path_;
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(os_error_text(ec.value()));
  }
  if (!backup_taken_) {
    backup_taken_ = true;
    first_copy_ = backup_now();
  }
  const fs::path tmp = temporary_sibling(target);
  Result<void> written;
  if (pieces) {
    const std::string_view parts[] = {pieces->head.view(), pieces->payload, pieces->tail.view()};
    written = write_private_file(tmp, parts);
  } else {
    written = write_private_file(tmp, text.view());
  }
  if (!written) {
    // A partial sibling is useless and may hold the last free blocks of a full disk.
    ::unlink(tmp.c_str());
    return written;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(last_os_error_text());
  envelope_ = std::move(file);
  return {};
}

Result<Data> Store::unlock(std::string_view password) {
  if (!envelope_) return fail("Aucune donnée chiffrée");
  const Kdf k = envelope_->kdf.value_or(Kdf{});
  if (!kdf_within_bounds(k)) return fail("Paramètres de chiffrement du fichier non pris en charge");
  auto key = derive_key(password, as_bytes(salt_), k);
  if (!key) return fail(key.error());
  std::optional<std::string> nonce;
  if (envelope_->nonce) nonce = base64_decode(*envelope_->nonce);
  if (!nonce || nonce->size() != kNonceSize)
    return fail("Fichier incomplet ou abîmé : restaurez une sauvegarde (Paramètres › Données)");
  auto sealed = base64_decode(envelope_->payload.view());
  if (!sealed) return fail("Fichier incomplet");
  auto plain = aead_open(*key, as_bytes(*nonce), *sealed);
  if (!plain) return fail("Mot de passe incorrect");
  auto data = parse_data(plain->view());
  plain->wipe();
  if (!data) return fail("Données illisibles : " + data.error());
  if (k != Kdf{}) {
    // Files written elsewhere with other parameters move to ours at the next save.
    std::string fresh_salt = random_bytes(kSaltSize);
    auto fresh = derive_key(password, as_bytes(fresh_salt), Kdf{});
    if (!fresh) return fail(fresh.error());
    key_ = std::move(*fresh);
    salt_ = std::move(fresh_salt);
  } else {
    key_ = std::move(*key);
  }
  kdf_ = Kdf{};
  return std::move(*data);
}

Result<void> Store::set_master_password(const std::optional<std::string_view>& password) {
  if (password) {
    std::string fresh_salt = random_bytes(kSaltSize);
    auto key = derive_key(*password, as_bytes(fresh_salt), Kdf{});
    if (!key) return fail(key.error());
    key_ = std::move(*key);
    salt_ = std::move(fresh_salt);
    kdf_ = Kdf{};
    encrypted_ = true;
  } else {
    key_.reset();  // the SecretKey zeroes its bytes
    salt_.clear();
    encrypted_ = false;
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
    return true;
  }
  if (attempt.refused) {
    read_only_ = true;
    return false;
  }
  return true;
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
  const fs::path tmp = temporary_sibling(*path_);
  if (auto written = write_private_file(tmp, bytes->view()); !written) {
    ::unlink(tmp.c_str());
    return written;
  }
  if (::rename(tmp.c_str(), path_->c_str()) != 0) return fail(last_os_error_text());
  return {};
}

LoadOutcome Store::reopen() {
  if (!path_) return load_outcome::Missing{};
  StoreOpen fresh = Store::open(*path_);
  fresh.store.lock_ = std::move(lock_);
  fresh.store.read_only_ = read_only_;
  fresh.store.clock_ = clock_;
  *this = std::move(fresh.store);
  return std::move(fresh.outcome);
}

std::optional<fs::path> Store::backup_now() const {
  if (!path_) return std::nullopt;
  return backup_data_file(*path_, *clock_);
}

std::vector<BackupInfo> Store::list_backups() const {
  if (!path_) return {};
  return list_data_file_backups(*path_);
}

}  // namespace calv
