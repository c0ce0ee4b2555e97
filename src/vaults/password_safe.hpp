// The BeyondTrust Password Safe client: sign-in with the application key in a cookie session,
// the managed account's lookup, an access request with a reason, the released password, the
// check-in when the session ends, and the sign-out that ends every API session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "model/vault_conn.hpp"
#include "vaults/credentials.hpp"

namespace calv {

// One signed-in API session: its cookie jar (a private temporary file) and the connection.
struct PasswordSafeSession {
  std::filesystem::path cookie_jar;
  const VaultConn* vault = nullptr;
};

// The API base (the address, or the address followed by /BeyondTrust/api/public/v3), "/", path.
std::string password_safe_url(std::string_view address, std::string_view path);

// The Authorization header of the sign-in.
SecretString password_safe_auth_header(const VaultConn& vault);

// Byte-wise percent-encoding of a query value (letters, digits and -._~ kept).
std::string percent_encode(std::string_view text);

// The access duration asked for: 0 means 60, at most 10080 minutes.
std::uint32_t password_safe_minutes(std::uint32_t minutes);

Result<PasswordSafeSession> password_safe_sign_in(const VaultConn& vault);
// `body` is sent as it stands (compact JSON); errors are headed by the path's first segment.
Result<nlohmann::json> password_safe_request(const PasswordSafeSession& session, std::string_view method,
                                             std::string_view path, const SecretString* body);
void password_safe_sign_out(PasswordSafeSession session);

// The password in a Credentials reply: a JSON string, or the object's Password member.
std::optional<std::string> password_safe_password(const nlohmann::json& reply);

// Files an access request for "<system>/<account>" with `reason`; the lease holds the request
// to check in.
Result<VaultCredentials> password_safe_fetch(const VaultConn& vault, std::string_view reference,
                                             std::string_view reason);

// Signs in, checks the request in ("Session terminée"), signs out; every failure is silent.
void password_safe_check_in(PasswordSafeRequest request);

// The connection test: sign in, sign out, "Connecté à Password Safe".
Result<std::string> password_safe_test(const VaultConn& vault);

}  // namespace calv
