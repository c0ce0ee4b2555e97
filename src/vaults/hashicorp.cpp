/*
 * Turns a reference into credentials through the vault's HTTP interface: obtain a token, run one
 * request with it, then give the token back if a login created it. hashicorp_fetch and
 * hashicorp_test both begin with vault_login and put its token in a header for the request that
 * follows. In a fetch the prefix "ssh:" leads to a certificate saved in a private file, and
 * another reference to a secret searched for its password. Parsed replies sit in WipedJson, so
 * what must outlive a function is copied out before it returns. No state is kept between calls.
 */
#include "vaults/hashicorp.hpp"

#include <fmt/format.h>

#include "model/helpers.hpp"
#include "model/json_writer.hpp"
#include "store/private_file.hpp"
#include "vaults/http.hpp"

namespace calv {

namespace {

std::string_view trim_slashes(std::string_view s) {
  // Blanks go first, because a slash next to an outer blank would not be the first or last
  // character: " /secret/data/web/ " becomes "secret/data/web". The result is a view into the
  // caller's text, and slashes alone give an empty view.
  s = trim_white(s);
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// {"<name>":"<value>"}, built where the value never leaves secret storage.
SecretString one_member_body(std::string_view name, std::string_view value) {
  SecretString body;
  {
    // The writer fills `body` by reference, so the inner block ends the writer's life before
    // `body` is returned.
    json::Writer<SecretString> w(body);
    w.ch('{');
    w.key(name);
    w.str(value);
    w.ch('}');
  }
  return body;
}

// The token is appended to a SecretString directly, so the header line is built without passing
// through an ordinary string.
SecretString token_header(const SecretString& token) {
  SecretString line("X-Vault-Token: ");
  line.append(token.view());
  return line;
}

// The first member of `names` whose value is a string.
const std::string* first_string(const nlohmann::json& data, std::initializer_list<const char*> names) {
  if (!data.is_object()) return nullptr;
  // The order of `names` sets the preference, not the order in the reply:
  // {"user":"a","username":"b"} searched for username, then user, gives "b". A member of another
  // type is passed over, while an empty string counts as found. The pointer leads into `data` and
  // is valid only as long as that value lives.
  for (const char* n : names) {
    auto it = data.find(n);
    if (it != data.end() && it->is_string()) return &it->get_ref<const std::string&>();
  }
  return nullptr;
}


// Each check returns before the next step, so no file is written unless the reply really holds a
// certificate. The credentials carry the path of that file, not the certificate text.
Result<VaultCredentials> sign_certificate(const std::string& base, const SecretString& header,
                                          std::string_view reference, const std::optional<std::string>& public_key) {
  // The caller has already matched "ssh:", the four characters dropped here; a shorter reference
  // would make substr throw.
  const std::string_view spec = trim_slashes(reference.substr(4));
  // The last slash separates the role, so the mount may contain slashes itself:
  // "ssh:team/ssh/admin" gives mount "team/ssh" and role "admin".
  const std::size_t slash = spec.rfind('/');
  if (slash == std::string_view::npos) return std::unexpected(std::string("Référence SSH : ssh:<montage>/<rôle>"));
  const std::string_view mount = spec.substr(0, slash), role = spec.substr(slash + 1);
  if (!public_key)
    return std::unexpected(
        std::string("Certificat SSH : l'entrée doit avoir une clé SSH (sa clé publique .pub à côté)"));
  const SecretString body = one_member_body("public_key", *public_key);
  const std::string url = fmt::format("{}/v1/{}/sign/{}", base, mount, role);
  auto reply = vault_http_request({"POST", url, std::span(&header, 1), &body, nullptr});
  if (!reply) return std::unexpected(reply.error());
  auto checked = check_vault_reply(reply->status, reply->body.view(), "Signature SSH");
  if (!checked) return std::unexpected(checked.error());
  WipedJson value{std::move(*checked)};
  const auto ptr = nlohmann::json::json_pointer("/data/signed_key");
  // A reply that is not JSON arrives here as null, for which contains() is false. Testing before
  // at() turns a missing or odd member into an error text instead of an exception.
  if (!value.value.contains(ptr) || !value.value.at(ptr).is_string())
    return std::unexpected(std::string("Signature SSH : pas de certificat dans la réponse"));
  auto path = private_temp_path("cert");
  if (!path) return std::unexpected(path.error());
  if (auto written = write_private_file(*path, value.value.at(ptr).get_ref<const std::string&>()); !written)
    return std::unexpected(written.error());
  VaultCredentials out;
  // From here the lease is responsible for the file, which release_vault_lease deletes when it is
  // given back.
  out.lease.cert_file = std::move(*path);
  return out;
}

Result<VaultCredentials> read_secret(const std::string& base, const SecretString& header, std::string_view reference) {
  // The reference is used as the whole path after /v1/, so for a version 2 store it must already
  // include the "data" part, as in "secret/data/web".
  const std::string url = fmt::format("{}/v1/{}", base, trim_slashes(reference));
  auto reply = vault_http_request({"GET", url, std::span(&header, 1), nullptr, nullptr});
  if (!reply) return std::unexpected(reply.error());
  auto checked = check_vault_reply(reply->status, reply->body.view(), "Lecture du secret");
  if (!checked) return std::unexpected(checked.error());
  WipedJson value{std::move(*checked)};
  // KV version 2 nests the secret under data.data; version 1 has it under data.
  const nlohmann::json* data = nullptr;
  static const nlohmann::json null_value;
  const auto v2 = nlohmann::json::json_pointer("/data/data");
  // The nested form has to be tested first: a version 2 reply also has an outer `data`, and
  // choosing that one would miss the password. When data.data is absent or not an object, the
  // outer member is used.
  if (value.value.contains(v2) && value.value.at(v2).is_object()) {
    data = &value.value.at(v2);
  } else if (value.value.is_object() && value.value.contains("data")) {
    data = &value.value["data"];
  } else {
    // Pointing at a shared null keeps `data` dereferenceable; first_string then finds nothing and
    // the missing-password error follows.
    data = &null_value;
  }
  const std::string* password = first_string(*data, {"password", "pass", "mot_de_passe"});
  if (!password || password->empty())
    return std::unexpected(std::string("Secret trouvé mais sans champ « password »"));
  VaultCredentials out;
  // The text is copied because `value` overwrites its strings on leaving the function. Username
  // and domain are copied for the same reason, but they are optional and their absence is no
  // error.
  out.password = SecretString(*password);
  if (const std::string* u = first_string(*data, {"username", "user", "login"})) out.username = *u;
  if (const std::string* d = first_string(*data, {"domain", "domaine"})) out.domain = *d;
  return out;
}

}  // namespace

std::string vault_base_url(std::string_view url) {
  // Callers append paths that start with "/v1/", so a trailing slash left here would be doubled.
  url = trim_white(url);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

Result<VaultToken> vault_login(const VaultConn& vault) {
  const std::string method = vault.method.empty() ? std::string("token") : vault.method;
  // The configured token is marked as not to be revoked, because it must still work for the next
  // connection.
  if (method == "token") return VaultToken{vault.secret, false};
  const std::string_view mount = trim_slashes(vault.mount);
  // A blank mount falls back to the method's name: method "userpass", no mount and user "bob" give
  // /v1/auth/userpass/login/bob.
  const std::string path = trim_white(vault.mount).empty() ? method : std::string(mount);
  const std::string url =
      fmt::format("{}/v1/auth/{}/login/{}", vault_base_url(vault.url), path, trim_white(vault.user));
  const SecretString body = one_member_body("password", vault.secret.view());
  auto reply = vault_http_request({"POST", url, {}, &body, nullptr});
  if (!reply) return std::unexpected(reply.error());
  auto checked = check_vault_reply(reply->status, reply->body.view(), "Connexion au coffre");
  if (!checked) return std::unexpected(checked.error());
  WipedJson value{std::move(*checked)};
  const auto ptr = nlohmann::json::json_pointer("/auth/client_token");
  if (!value.value.contains(ptr) || !value.value.at(ptr).is_string())
    return std::unexpected(std::string("Connexion au coffre : pas de jeton dans la réponse"));
  // This token was created for the present call alone, hence the mark that asks the caller to
  // revoke it.
  return VaultToken{SecretString(value.value.at(ptr).get_ref<const std::string&>()), true};
}

// The token authorises its own revocation, so this must be the last request that uses it.
void vault_revoke_token(std::string_view url, const SecretString& token) {
  const SecretString header = token_header(token);
  const SecretString body("{}");
  const std::string address = fmt::format("{}/v1/auth/token/revoke-self", vault_base_url(url));
  (void)vault_http_request({"POST", address, std::span(&header, 1), &body, nullptr});
}

Result<VaultCredentials> hashicorp_fetch(const VaultConn& vault, std::string_view reference,
                                         const std::optional<std::string>& public_key) {
  auto token = vault_login(vault);
  if (!token) return std::unexpected(token.error());
  const SecretString header = token_header(token->token);
  const std::string base = vault_base_url(vault.url);
  // Both helpers return their failures as values, so control comes back here and the revocation
  // below runs before the outcome is handed on.
  Result<VaultCredentials> out = reference.starts_with("ssh:") ? sign_certificate(base, header, reference, public_key)
                                                                : read_secret(base, header, reference);
  if (token->revoke) vault_revoke_token(vault.url, token->token);
  return out;
}

Result<std::string> hashicorp_test(const VaultConn& vault) {
  auto token = vault_login(vault);
  if (!token) return std::unexpected(token.error());
  const SecretString header = token_header(token->token);
  // A configured token is accepted by vault_login without contacting the server, so this lookup is
  // what shows that the address and the token work.
  const std::string url = fmt::format("{}/v1/auth/token/lookup-self", vault_base_url(vault.url));
  auto reply = vault_http_request({"GET", url, std::span(&header, 1), nullptr, nullptr});
  if (!reply) return std::unexpected(reply.error());
  Result<std::string> out;
  if (auto checked = check_vault_reply(reply->status, reply->body.view(), "Vérification du jeton")) {
    WipedJson value{std::move(*checked)};
    const auto ptr = nlohmann::json::json_pointer("/data/policies");
    // A missing or non-array policies member gives an empty list in the message, and the test
    // still succeeds.
    const std::string policies = value.value.contains(ptr) ? json_string_join(value.value.at(ptr)) : std::string();
    out = fmt::format("Connecté (politiques : {})", policies);
  } else {
    out = std::unexpected(checked.error());
  }
  if (token->revoke) vault_revoke_token(vault.url, token->token);
  return out;
}

}  // namespace calv
