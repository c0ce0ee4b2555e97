// The HashiCorp Vault (or OpenBao) client: token, userpass and LDAP logins, KV version 1 and 2
// reads, SSH certificates signed by the SSH secrets engine, and the token revocation that
// ends every fetch that logged in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "model/vault_conn.hpp"
#include "vaults/credentials.hpp"

namespace calv {

// A token for the X-Vault-Token header; `revoke` when it came from a login.
struct VaultToken {
  SecretString token;
  bool revoke = false;
};

// The server address without surrounding blanks and trailing slashes.
std::string vault_base_url(std::string_view url);

// `token` (or an empty method) gives the configured secret without a request; userpass and
// ldap log in under /v1/auth/<mount or method>/login/<user>.
Result<VaultToken> vault_login(const VaultConn& vault);

// POST /v1/auth/token/revoke-self; every failure is ignored.
void vault_revoke_token(std::string_view url, const SecretString& token);

// The credentials that `reference` names: a key-value secret's path, or "ssh:<mount>/<role>"
// for a certificate signed for `public_key` (the entry's .pub text, absent when unreadable).
// A token that came from a login is revoked on every path.
Result<VaultCredentials> hashicorp_fetch(const VaultConn& vault, std::string_view reference,
                                         const std::optional<std::string>& public_key);

// The connection test: login, then the token's own lookup; "Connecté (politiques : {})".
Result<std::string> hashicorp_test(const VaultConn& vault);

}  // namespace calv
