// What a vault gives for one opening, and what must be given back when the session ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/secret.hpp"
#include "model/vault_conn.hpp"

namespace calv {

// A Password Safe access request to check in: the connection it was filed through and its
// number.
struct PasswordSafeRequest {
  VaultConn vault;
  std::uint64_t id = 0;
};

// What a session holds on to from its vault: the signed SSH certificate file, removed when
// the session ends, and the Password Safe request, checked in then. Released exactly once
// (release_vault_lease).
struct VaultLease {
  std::optional<std::filesystem::path> cert_file;
  std::optional<PasswordSafeRequest> request;

  bool empty() const { return !cert_file && !request; }
};

// The result of one successful fetch.
struct VaultCredentials {
  std::string username;  // empty when the vault gave none
  SecretString password;
  std::string domain;
  VaultLease lease;
};

}  // namespace calv
