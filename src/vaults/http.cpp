/*
 * Carries out HTTP exchanges for the vault clients and interprets the replies. vault_http_request
 * makes a new libcurl handle for each call, so the optional cookie file is what links one request
 * to the next. Its status and body then go to check_vault_reply, which tells acceptance from
 * refusal; an accepted value is the caller's to wipe. private_temp_path supplies names for the
 * files that must reach the disk. The one process-wide state is libcurl's initialisation, done by
 * whichever thread comes first.
 */
#include "vaults/http.hpp"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/files.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "model/helpers.hpp"

namespace calv {

namespace {

void global_init_once() {
  static std::once_flag once;
  // Several worker threads may arrive together, and call_once makes the others wait until the
  // initialisation is complete.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* out = static_cast<SecretString*>(user);
  // libcurl may deliver a body in several pieces, none of them null-terminated, so each is
  // appended by its length. Returning less than that length would make libcurl abort the transfer.
  out->append(std::string_view(data, size * count));
  return size * count;
}

// A header list whose copies of the lines are overwritten before libcurl frees them.
class HeaderList {
 public:
  HeaderList() = default;
  // A copy would free the same list twice.
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* p = list_; p; p = p->next)
      if (p->data) secure_zero(p->data, std::char_traits<char>::length(p->data));
    curl_slist_free_all(list_);
  }
  bool add(const char* line) {
    // libcurl copies the line. On failure it returns null and leaves the old list intact, so
    // `list_` is replaced only after the check and the destructor can still wipe and free it.
    curl_slist* next = curl_slist_append(list_, line);
    if (!next) return false;
    list_ = next;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

struct EasyHandle {
  CURL* h = curl_easy_init();
  ~EasyHandle() {
    if (h) curl_easy_cleanup(h);
  }
};

std::string trimmed(std::string_view s) { return std::string(trim_white(s)); }

}  // namespace

Result<HttpReply> vault_http_request(const HttpRequest& rq) {
  global_init_once();
  EasyHandle easy;
  if (!easy.h) return std::unexpected(std::string("Serveur injoignable : pas de réponse"));
  CURL* h = easy.h;
  // libcurl needs null-terminated text, which a string_view does not promise.
  const std::string url(rq.url);
  const std::string method(rq.method);
  HeaderList headers;
  for (const SecretString& line : rq.headers)
    if (!headers.add(line.c_str())) return std::unexpected(os_error_text(ENOMEM));
  // Without this line libcurl would label the body as form data.
  if (rq.body && !headers.add("Content-Type: application/json")) return std::unexpected(os_error_text(ENOMEM));

  HttpReply reply;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Setting a body switches libcurl to POST; the explicit method word is what makes a PUT with a
  // body go out as PUT.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Time-outs must not rely on signals, which are unsuitable in a program with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, rq.max_time_s);
  // Connecting may not outlast the whole exchange: a limit of 25 gives 8 seconds here, a limit of
  // 5 gives 5.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, std::min(kVaultConnectTimeoutS, rq.max_time_s));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);
  if (headers.get()) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (rq.body) {
    // libcurl reads the body from our buffer; it keeps no copy of its own.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, rq.body->c_str());
  }
  std::string jar;
  if (rq.cookie_jar) {
    jar = rq.cookie_jar->string();
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, jar.c_str());
    // The jar is written when the handle is cleaned up, which happens before the caller resumes,
    // so the next request with the same path finds the cookies.
    curl_easy_setopt(h, CURLOPT_COOKIEJAR, jar.c_str());
  }
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // A transfer can fail after part of the body has arrived, so that part is wiped too. The
  // explanation comes from the error buffer, else from the code's general text, else from a fixed
  // phrase.
  if (rc != CURLE_OK || status <= 0 || status > 65535) {
    reply.body.wipe();
    std::string why = trimmed(error[0] ? std::string_view(error) : std::string_view(rc == CURLE_OK ? "" : curl_easy_strerror(rc)));
    if (why.empty()) why = "pas de réponse";
    return std::unexpected(fmt::format("Serveur injoignable : {}", sanitize_utf8(why)));
  }
  reply.status = static_cast<std::uint16_t>(status);
  if (!is_valid_utf8(reply.body.view())) {
    std::string clean = sanitize_utf8(reply.body.view());
    reply.body = SecretString::take(clean);
  }
  return reply;
}

void wipe_json(nlohmann::json& value) noexcept {
  if (value.is_string()) {
    secure_zero(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    // Iterating over an object visits its values, so the recursion reaches nested strings; member
    // names and numbers stay as they are.
    for (auto& item : value) wipe_json(item);
  }
}

std::string json_string_join(const nlohmann::json& value) {
  std::string out;
  if (!value.is_array()) return out;
  for (const auto& item : value) {
    if (!item.is_string()) continue;
    // Testing `out` rather than an index avoids a stray separator after skipped elements:
    // ["default", 3, "ops"] gives "default, ops".
    if (!out.empty()) out += ", ";
    out += item.get_ref<const std::string&>();
  }
  return out;
}

Result<nlohmann::json> check_vault_reply(std::uint16_t status, std::string_view body, std::string_view what) {
  nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  // Parsing without exceptions marks bad input as discarded. Turning that into null lets an empty
  // body with a 2xx status count as success.
  if (value.is_discarded()) value = nullptr;
  if (status >= 200 && status <= 299) return value;
  std::string detail;
  if (value.is_object()) {
    if (auto it = value.find("errors"); it != value.end()) detail = json_string_join(*it);
  }
  // An `errors` array without strings also ends up here, so {"errors":[]} is itself shown as the
  // detail.
  if (detail.empty()) {
    // The first 200 characters, never cut inside a UTF-8 sequence.
    std::size_t pos = 0, count = 0;
    char32_t cp = 0;
    while (pos < body.size() && count < 200) {
      const std::size_t before = pos;
      // An ill-formed byte counts as one character and moves the position by one, which guarantees
      // that the loop advances.
      if (!decode_utf8(body, pos, cp) || pos == before) pos = before + 1;
      ++count;
    }
    detail = sanitize_utf8(body.substr(0, pos));
  }
  // The refused value is wiped here because the caller receives just the text, such as "Signature
  // SSH : erreur 403 (permission denied)".
  wipe_json(value);
  const std::string_view trimmed_detail = trim_white(detail);
  std::string suffix = trimmed_detail.empty() ? std::string() : fmt::format(" ({})", trimmed_detail);
  return std::unexpected(fmt::format("{} : erreur {}{}", what, status, suffix));
}

Result<std::filesystem::path> private_temp_path(std::string_view extension) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one.
  std::filesystem::path base = tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
  std::filesystem::path folder = base / fmt::format("zv-{}", ::getpid());
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  if (auto made = make_private_dir(folder); !made) return std::unexpected(made.error());
  unsigned char bytes[8];
  std::size_t got = 0;
  // getrandom may be interrupted or give fewer bytes than asked, so the loop resumes after those
  // already obtained.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    got += static_cast<std::size_t>(n);
  }
  std::string name;
  // Two digits per byte keep the name's length fixed: the value 10 becomes "0a".
  for (unsigned char b : bytes) name += fmt::format("{:02x}", b);
  name += '.';
  name += extension;
  return folder / name;
}

}  // namespace calv
