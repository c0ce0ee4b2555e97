/*
 * Obtains a managed account's password by filing an access request, and later checks that request
 * in. Each operation opens its own session: sign-in stores cookies in a private jar, the following
 * requests identify themselves through that jar, and sign-out deletes it. password_safe_fetch
 * wraps fetch_in_session between the two and returns a lease with the request's number.
 * password_safe_check_in uses that lease to sign in afresh, since the fetch's session is gone by
 * then. A session points to the caller's VaultConn, which must outlive it.
 */
#include "vaults/password_safe.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "model/helpers.hpp"
#include "model/json_writer.hpp"
#include "vaults/http.hpp"

namespace calv {

namespace {

constexpr std::string_view kApiBase = "/BeyondTrust/api/public/v3";

// A non-negative integer member or value.
std::optional<std::uint64_t> unsigned_of(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Covers a value held as a signed integer. Negative numbers, fractions and digits inside a
  // string give no result.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}
std::optional<std::uint64_t> unsigned_member(const nlohmann::json& v, const char* name) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(name);
  return it == v.end() ? std::nullopt : unsigned_of(*it);
}
const std::string* string_member(const nlohmann::json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  // The pointer leads into `v`, so `v` must be neither changed nor destroyed while it is used.
  return it != v.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}


const SecretString& empty_object() {
  // The static object outlives each request that borrows its address, and one instance serves the
  // sign-in and sign-out bodies.
  static const SecretString body("{}");
  return body;
}

}  // namespace

std::string password_safe_url(std::string_view address, std::string_view path) {
  address = trim_white(address);
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  // An address that already contains the API path is not given it twice. Otherwise a bare server
  // address, with or without a trailing slash, gets the path inserted before `path`.
  if (address.find(kApiBase) != std::string_view::npos) return fmt::format("{}/{}", address, path);
  return fmt::format("{}{}/{}", address, kApiBase, path);
}

// With key k, user u and password p the line reads "Authorization: PS-Auth key=k; runas=u;
// pwd=[p];", and without a password it stops after "runas=u;". Key and user are trimmed, but the
// password is kept exactly, as blanks may belong to it.
SecretString password_safe_auth_header(const VaultConn& vault) {
  SecretString h("Authorization: PS-Auth key=");
  h.append(trim_white(vault.secret.view()));
  h.append("; runas=");
  h.append(trim_white(vault.user));
  h.append(";");
  if (!vault.password.empty()) {
    h.append(" pwd=[");
    h.append(vault.password.view());
    h.append("];");
  }
  return h;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  // Bytes are read as unsigned so that those above 127 give two hexadecimal digits: a space
  // becomes "%20" and "é" becomes "%C3%A9". Encoding "&" and "=" keeps a name from splitting the
  // query.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::uint32_t password_safe_minutes(std::uint32_t minutes) {
  // Zero means that no duration was set and gives 60; larger values are capped, so 20000 gives
  // 10080.
  if (minutes == 0) return 60;
  return std::min<std::uint32_t>(minutes, 10080);
}

Result<PasswordSafeSession> password_safe_sign_in(const VaultConn& vault) {
  auto jar = private_temp_path("jar");
  if (!jar) return std::unexpected(jar.error());
  // The session keeps the address of `vault`, not a copy, so a temporary must not be passed to
  // this function.
  PasswordSafeSession session{std::move(*jar), &vault};
  const SecretString header = password_safe_auth_header(vault);
  const std::string url = password_safe_url(vault.url, "Auth/SignAppin");
  auto reply = vault_http_request({"POST", url, std::span(&header, 1), &empty_object(), &session.cookie_jar});
  Result<nlohmann::json> checked = reply ? check_vault_reply(reply->status, reply->body.view(), "Connexion à Password Safe")
                                         : Result<nlohmann::json>(std::unexpected(reply.error()));
  if (!checked) {
    // A failed sign-in may still have left a jar on disk, and signing out removes it. The error is
    // held in `checked`, so it survives the cleanup.
    password_safe_sign_out(std::move(session));
    return std::unexpected(checked.error());
  }
  // Nothing in the reply is needed, because the session lives in the cookies.
  wipe_json(*checked);
  return session;
}

Result<nlohmann::json> password_safe_request(const PasswordSafeSession& session, std::string_view method,
                                             std::string_view path, const SecretString* body) {
  const std::string url = password_safe_url(session.vault->url, path);
  // No authorization header is sent: the cookies saved at sign-in identify the session. The
  // returned value may hold a password, and wiping it is up to the caller.
  auto reply = vault_http_request({method, url, {}, body, &session.cookie_jar});
  if (!reply) return std::unexpected(reply.error());
  // The error label is the path up to its first slash, so "Credentials/42" is reported as
  // "Credentials"; a path without a slash is used whole.
  return check_vault_reply(reply->status, reply->body.view(), path.substr(0, path.find('/')));
}

void password_safe_sign_out(PasswordSafeSession session) {
  const std::string url = password_safe_url(session.vault->url, "Auth/Signout");
  (void)vault_http_request({"POST", url, {}, &empty_object(), &session.cookie_jar});
  std::error_code ec;
  // The file goes last: the sign-out request needs its cookies, and libcurl writes the jar again
  // when that request ends.
  std::filesystem::remove(session.cookie_jar, ec);
}

std::optional<std::string> password_safe_password(const nlohmann::json& reply) {
  // The password may be the whole reply, as a JSON string, or the `Password` member of an object.
  if (reply.is_string()) return reply.get<std::string>();
  if (const std::string* p = string_member(reply, "Password")) return *p;
  return std::nullopt;
}

namespace {

// Finds the account, files a request for it, then reads the credentials released under that
// request's number. The session must be signed in, and closing it is left to the caller.
Result<VaultCredentials> fetch_in_session(const PasswordSafeSession& session, const VaultConn& vault,
                                          std::string_view reference, std::string_view system,
                                          std::string_view account, std::string_view reason) {
  const std::string query =
      fmt::format("ManagedAccounts?systemName={}&accountName={}", percent_encode(system), percent_encode(account));
  auto found = password_safe_request(session, "GET", query, nullptr);
  if (!found) return std::unexpected(found.error());
  WipedJson accounts{std::move(*found)};
  // The lookup may answer with a list or a single object. The first element of a list is taken,
  // and an empty list becomes null, which has no ids and so leads to the not-found error.
  nlohmann::json entry = accounts.value.is_array() ? (accounts.value.empty() ? nlohmann::json() : accounts.value[0])
                                                   : accounts.value;
  const auto system_id = unsigned_member(entry, "SystemId");
  const auto account_id = unsigned_member(entry, "AccountId");
  if (!system_id || !account_id)
    return std::unexpected(fmt::format("Compte « {} » introuvable ou non autorisé", reference));

  SecretString body;
  {
    // With account 12, system 7 and no set duration the body is
    // {"AccessType":"View","AccountID":12,"DurationMinutes":60,"Reason":"…","SystemID":7}. The
    // reason is free text and goes through w.str, while the fixed parts are written raw.
    json::Writer<SecretString> w(body);
    w.raw(R"({"AccessType":"View","AccountID":)");
    w.u64(*account_id);
    w.raw(R"(,"DurationMinutes":)");
    w.u64(password_safe_minutes(vault.minutes));
    w.raw(R"(,"Reason":)");
    w.str(reason);
    w.raw(R"(,"SystemID":)");
    w.u64(*system_id);
    w.ch('}');
  }
  auto filed = password_safe_request(session, "POST", "Requests", &body);
  if (!filed) return std::unexpected(filed.error());
  // The new request's number comes either as a bare integer or as the `RequestID` member; without
  // one there is nothing to read or check in later.
  std::optional<std::uint64_t> request = unsigned_of(*filed);
  if (!request) request = unsigned_member(*filed, "RequestID");
  if (!request) return std::unexpected(std::string("Demande d'accès refusée"));

  auto released = password_safe_request(session, "GET", fmt::format("Credentials/{}", *request), nullptr);
  // The request is already filed at this point, so its number goes into the message for the person
  // to follow up an approval.
  if (!released)
    return std::unexpected(
        fmt::format("Demande n° {} enregistrée, en attente d'approbation ou refusée ({})", *request, released.error()));
  WipedJson secret{std::move(*released)};
  VaultCredentials out;
  if (std::optional<std::string> pw = password_safe_password(secret.value)) {
    out.password = SecretString::take(*pw);
  }
  const std::string* name = string_member(entry, "AccountName");
  // The name the server reports is preferred to the one typed in the reference.
  out.username = name ? *name : std::string(account);
  if (const std::string* domain = string_member(entry, "DomainName")) out.domain = *domain;
  // `entry` is a copy that the wiping of `accounts` does not reach. This must follow the last use
  // of `name` and `domain`, which point into it.
  wipe_json(entry);
  // The connection settings travel with the number because the check-in has to sign in again.
  out.lease.request = PasswordSafeRequest{vault, *request};
  return out;
}

}  // namespace

Result<VaultCredentials> password_safe_fetch(const VaultConn& vault, std::string_view reference,
                                             std::string_view reason) {
  const std::string_view ref = trim_white(reference);
  // The first slash separates the parts, so later ones belong to the account: "srv/dom/adm" gives
  // system "srv" and account "dom/adm".
  const std::size_t slash = ref.find('/');
  if (slash == std::string_view::npos) return std::unexpected(std::string("Référence BeyondTrust : système/compte"));
  const std::string_view system = trim_white(ref.substr(0, slash));
  const std::string_view account = trim_white(ref.substr(slash + 1));
  auto session = password_safe_sign_in(vault);
  if (!session) return std::unexpected(session.error());
  Result<VaultCredentials> out = fetch_in_session(*session, vault, reference, system, account, reason);
  // Signing out comes after success and failure alike. It ends the session, while the request
  // waits for its own check-in.
  password_safe_sign_out(std::move(*session));
  return out;
}

void password_safe_check_in(PasswordSafeRequest request) {
  if (auto session = password_safe_sign_in(request.vault)) {
    const SecretString body(R"({"Reason":"Session terminée"})");
    (void)password_safe_request(*session, "PUT", fmt::format("Requests/{}/Checkin", request.id), &body);
    password_safe_sign_out(std::move(*session));
  }
  // The wipe comes last because the session points to this same vault, and it also runs when the
  // sign-in failed.
  request.vault.secret.wipe();
  request.vault.password.wipe();
}

Result<std::string> password_safe_test(const VaultConn& vault) {
  auto session = password_safe_sign_in(vault);
  if (!session) return std::unexpected(session.error());
  // A successful sign-in is the whole test, so the session is closed at once and no access request
  // is filed.
  password_safe_sign_out(std::move(*session));
  return std::string("Connecté à Password Safe");
}

}  // namespace calv
