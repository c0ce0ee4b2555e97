// The Bitwarden client. We do not speak Bitwarden's protocol: the official command-line client
// `bw` runs as a child, with a private state folder per vault connection (its server setting,
// login and encrypted copy of the vault), logged in with an API key and unlocked with the
// master password passed in a variable of its environment. The session key it gives stays in
// a process-wide cache while the application is unlocked, so later fetches only sync and read.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "model/vault_conn.hpp"
#include "vaults/credentials.hpp"

namespace calv {

// One variable added to the environment of a run; the value may be a secret (it is copied
// only into buffers that are zeroed).
struct BwVar {
  std::string_view name;
  std::string_view value;
};

// The state folder of a connection: <config folder>/bitwarden/<id>, or, without a
// configuration folder, "zv-bw-<pid>" in the system's temporary folder (shared by every
// connection of the process). Not created here.
std::filesystem::path bitwarden_state_dir(const VaultConn& vault, const std::optional<std::filesystem::path>& config_folder);

// One run of the client: the trimmed `program` (else "bw", looked up in PATH without a '/'),
// `args`, then "--nointeraction"; standard input is the null device. The environment is ours
// without the variables that carry Bitwarden secrets, plus BITWARDENCLI_APPDATA_DIR (the
// state folder, created 0700 and checked to be a real folder of ours) and `vars` in order.
// A program file still open for writing somewhere (ETXTBSY) is tried again 5 times, 50 ms
// apart. Gives the standard output, trimmed.
Result<SecretString> run_bw(const VaultConn& vault, std::span<const std::string_view> args, std::span<const BwVar> vars,
                            const std::optional<std::filesystem::path>& config_folder);

// A session key for the connection: the cached one, else `status`, then (when the client is
// not logged in) `config server` and `login --apikey`, then `unlock`; the new key joins the
// cache. The cache's lock is never held while the client runs.
Result<SecretString> bitwarden_session(const VaultConn& vault, const std::optional<std::filesystem::path>& config_folder);

// Empties the session cache, each key's storage overwritten with zeros first.
void wipe_bitwarden_sessions();

// The login of the item named by `reference` (its name or id): `sync` (its failure ignored),
// then `get item`.
Result<VaultCredentials> bitwarden_fetch(const VaultConn& vault, std::string_view reference,
                                         const std::optional<std::filesystem::path>& config_folder);

}  // namespace calv
