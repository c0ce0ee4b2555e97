// One HTTP exchange with a vault server, made with libcurl on the calling (worker) thread.
// Tokens, passwords and bodies stay in SecretStrings on our side: they never reach a command
// line or an environment, and the reply body is read straight into a SecretString.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/secret.hpp"

namespace calv {

// The outcome of one exchange that got an HTTP answer.
struct HttpReply {
  std::uint16_t status = 0;  // never 0
  SecretString body;         // valid UTF-8 (ill-formed sequences replaced by U+FFFD)
};

// Seconds for the whole exchange, and for connecting.
inline constexpr long kVaultMaxTimeS = 25;
inline constexpr long kVaultConnectTimeoutS = 8;

struct HttpRequest {
  std::string_view method;                  // "GET", "POST" or "PUT"
  std::string_view url;
  std::span<const SecretString> headers;    // whole header lines ("X-Vault-Token: …")
  const SecretString* body = nullptr;       // sent as application/json when given
  const std::filesystem::path* cookie_jar = nullptr;  // read before and written after the exchange
  long max_time_s = kVaultMaxTimeS;
};

// Runs one request. Only http and https addresses are followed, redirections are not. A failure
// without an HTTP answer (refused connection, unknown host, TLS failure, time-out) gives
// "Serveur injoignable : {}" with libcurl's message.
Result<HttpReply> vault_http_request(const HttpRequest& rq);

// The JSON value of a reply whose status lies in 200..299 (null when the body is not JSON),
// else "{what} : erreur {status}" followed by " ({detail})" when the reply has a detail: the
// string members of its `errors` array joined with ", ", else its first 200 characters.
Result<nlohmann::json> check_vault_reply(std::uint16_t status, std::string_view body, std::string_view what);

// Overwrites every string inside a parsed reply (tokens, passwords) before it is released.
void wipe_json(nlohmann::json& value) noexcept;

// A parsed reply whose strings are overwritten when it goes.
struct WipedJson {
  nlohmann::json value;
  ~WipedJson() { wipe_json(value); }
};

// The string members of a JSON array joined with ", " (other elements skipped); empty for
// anything that is not an array.
std::string json_string_join(const nlohmann::json& value);

// A fresh file name in the process's private temporary folder: $TMPDIR (else /tmp), then
// "zv-<pid>", holding 16 random lower-case hexadecimal digits, "." and `extension`. The folder
// is created with mode 0700 when missing; it must then be a real folder (not a link) that
// belongs to us with mode 0700, or the error is the system's text for the fault. The file
// itself is not created.
Result<std::filesystem::path> private_temp_path(std::string_view extension);

}  // namespace calv
