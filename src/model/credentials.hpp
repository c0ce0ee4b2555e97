// Properties an entry takes from the tree around it: its effective sensitivity and the
// credentials used to open it; and the wiping of every stored secret when the data locks.
// Nothing is cached: each call reads the tree (or the index given) as it is now. Walks up the tree are bounded, so
// parent cycles in a damaged file cannot hang the interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/secret.hpp"
#include "model/data.hpp"
#include "model/entry.hpp"
#include "model/vault_conn.hpp"

namespace calv {

class EntryIndex;

// Entries counted by the effective sensitivity: the entry and its 63 nearest ancestors.
inline constexpr int kSensitivityWalk = 64;
// Ancestors examined when looking for an inherited credential.
inline constexpr int kCredentialWalk = 65;

// The highest sensitivity of the entry and its nearest ancestors, capped at critical (2);
// 0 for a missing entry.
std::uint8_t effective_sensitivity(const Data& data, std::uint64_t id);

// Where an entry's credentials come from.
struct CredentialSource {
  enum class Kind : std::uint8_t {
    Own,         // the entry's own fields
    Credential,  // the entry named by the entry's own credential_id
    Inherited,   // the credential_id of the nearest ancestor that has a usable one
    Default,     // the settings' default credential
    None,        // nothing: the credentials are empty
  };
  Kind kind = Kind::None;
  std::uint64_t folder_id = 0;      // Inherited: the ancestor whose credential_id was used
  std::uint64_t credential_id = 0;  // Credential, Inherited, Default

  static CredentialSource own() { return {Kind::Own, 0, 0}; }
  static CredentialSource credential(std::uint64_t cred) { return {Kind::Credential, 0, cred}; }
  static CredentialSource inherited(std::uint64_t folder, std::uint64_t cred) { return {Kind::Inherited, folder, cred}; }
  static CredentialSource default_credential(std::uint64_t cred) { return {Kind::Default, 0, cred}; }
  static CredentialSource none() { return {Kind::None, 0, 0}; }

  bool operator==(const CredentialSource&) const = default;
};

// The entry whose credentials `entry` uses (possibly `entry` itself), with the report of why;
// nullptr when there is none. `entry` need not belong to `data`.
struct CredentialLookup {
  const Entry* source = nullptr;
  CredentialSource report;
};
CredentialLookup find_credential_source(const Data& data, const Entry& entry);
// Same, looking entries up through an index built from `data` (what a frame may call).
CredentialLookup find_credential_source(const Data& data, const EntryIndex& index, const Entry& entry);

// Reports where the credentials of `entry` come from, without copying any of them.
CredentialSource credential_source(const Data& data, const Entry& entry);

// The effective sensitivity of the credential entry that supplies `entry`'s credentials
// (named, inherited or the default one); 0 when the entry supplies its own or has none.
std::uint8_t credential_source_sensitivity(const Data& data, const Entry& entry);
// What opening `entry` is gated on: the higher of its own effective sensitivity and its
// credential source's, so that a sensitive password is never sent without the gate.
std::uint8_t opening_sensitivity(const Data& data, const Entry& entry);

struct ResolvedCredentials {
  std::string username;
  SecretString password;
  std::string domain;
};
// Copies of the user name, password and domain of the credential source; empty without one.
ResolvedCredentials resolve_credentials(const Data& data, const Entry& entry);
ResolvedCredentials resolve_credentials(const Data& data, const EntryIndex& index, const Entry& entry);

struct ResolvedSshKey {
  std::string key_file;  // as stored, not trimmed
  SecretString passphrase;
  std::uint64_t source_id = 0;  // the entry that supplied them; the entry's own id when none did
};
// The SSH key of the entry, or the one of its credential source when the entry has none and
// does not carry credentials of its own.
ResolvedSshKey resolve_ssh_key(const Data& data, const Entry& entry);

struct ResolvedVaultRef {
  VaultConn vault;
  std::string vault_ref;
};
// The vault connection and secret reference of the credential source, when it names a vault
// connection that exists.
std::optional<ResolvedVaultRef> resolve_vault_ref(const Data& data, const Entry& entry);

// Zeroes the whole buffer of every password, passphrase and vault or destination secret and
// empties them; the buffers stay allocated until the data set is dropped. Nothing else changes.
void wipe_secrets(Data& data);

}  // namespace calv
