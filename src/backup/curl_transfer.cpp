/*
 * Runs one upload or download on a fresh libcurl handle and reduces the outcome to a status number
 * or a French sentence. curl_transfer sets options by destination kind, opens the local file,
 * hashes the body for S3 and performs the transfer. It then looks at the local flush, at curl's
 * result and, for WebDAV and S3, at the HTTP status, in that order. Calls share nothing but the
 * library's one-time initialisation.
 */
#include "backup/curl_transfer.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/utf8.hpp"
#include "model/helpers.hpp"

namespace calv {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

struct FileCloser {
  void operator()(std::FILE* f) const noexcept {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct EasyCleanup {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};

// The user's known_hosts: SFTP servers are accepted only when their key is listed there.
std::string known_hosts_path() {
  // HOME wins over the password database; an empty HOME counts as unset.
  const char* home = std::getenv("HOME");
  std::string dir = home && *home ? home : "";
  if (dir.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) dir = pw->pw_dir;
  }
  return dir + "/.ssh/known_hosts";
}

void global_init() {
  // libcurl must be initialised before the first handle. Threads arriving together wait here until
  // the first one has finished.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What a server answers to an upload ("Created", an HTML page) is not kept.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// libcurl neither copies nor frees a header list, so it has to stay alive until the transfer ends
// and is released here.
struct SlistFree {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

// The SHA-256 of a file in hexadecimal (S3 signs the body's hash and checks it); of nothing
// for a download.
std::optional<std::string> payload_sha256(std::FILE* upload) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  if (upload) {
    // Read in 64 KiB pieces, so memory use does not grow with the backup.
    unsigned char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, upload)) > 0) crypto_hash_sha256_update(&st, buf, n);
    // fread returns 0 both at the end and on an error, hence ferror. The rewind matters because
    // libcurl sends from the same stream: without it the body would start at the end of the file.
    if (std::ferror(upload) || std::fseek(upload, 0, SEEK_SET) != 0) return std::nullopt;
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  std::string hex;
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace

// The first match wins, so the order of the tests matters. Most look for words in curl's text; the
// code helps where the wording is not enough.
std::string curl_error_sentence(std::string_view error_text, int code) {
  // Copied into a string because the trimmed view points into a temporary that dies with this
  // statement.
  const std::string err(trim_white(sanitize_utf8(error_text)));
  if (contains(err, "Protocol \"sftp\" not supported") || contains(err, "Protocol sftp not supported"))
    return "SFTP non pris en charge par le curl de ce poste (Windows) : utilisez WebDAV, un dossier partagé ou S3";
  if (contains(err, "Could not resolve")) return "nom du serveur introuvable (adresse ou réseau)";
  if (contains(err, "Failed to connect") || contains(err, "Connection refused") || contains(err, "timed out") ||
      contains(err, "Timeout"))
    return "serveur injoignable (éteint, hors réseau ou port fermé)";
  // 530 is the FTP reply for a refused login.
  if (contains(err, "Login denied") || contains(err, "Authentication failure") || contains(err, "530") ||
      code == CURLE_LOGIN_DENIED)
    return "identifiants refusés par le serveur";
  // libcurl uses this one code for TLS certificates and for SSH host keys; the word SSH in the
  // text tells them apart.
  if (code == CURLE_PEER_FAILED_VERIFICATION && contains(err, "SSH"))
    return "clé du serveur SFTP inconnue : connectez-vous une fois par ssh pour l'enregistrer dans known_hosts";
  if (contains(err, "SSL") || contains(err, "certificate"))
    return fmt::format("connexion sécurisée refusée (certificat ?) : {}", err);
  if (!err.empty()) return err;
  return fmt::format("échec (code {})", code);
}

// An empty result means success. Statuses without a sentence of their own, redirects included, get
// the general one: 500 gives "erreur 500 du serveur".
std::optional<std::string> http_status_sentence(long status) {
  if (status >= 200 && status <= 299) return std::nullopt;
  if (status == 401 || status == 403)
    return fmt::format("accès refusé (erreur {}) : vérifiez l'utilisateur et le mot de passe", status);
  if (status == 404) return std::string("dossier introuvable sur le serveur (erreur 404) : créez-le d'abord");
  return fmt::format("erreur {} du serveur", status);
}

Result<std::uint16_t> curl_transfer(const Target& target, std::string_view url,
                                    const std::optional<std::filesystem::path>& upload,
                                    const std::optional<std::filesystem::path>& download) {
  global_init();
  std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("échec (code -1)"));
  CURL* c = easy.get();
  // libcurl writes into this array during the transfer. It starts zeroed, so an empty first byte
  // later means that no detail was given.
  char errbuf[CURL_ERROR_SIZE] = {};
  // A string_view need not end with a null character, which libcurl expects.
  const std::string address(url);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  // Only the destinations' own protocols, on redirects too.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,sftp,ftp,ftps");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,sftp,ftp,ftps");
  // Transfers run on worker threads, where libcurl's signal-based timeouts must not be used.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  const std::string user = target.user;
  // With neither user nor secret no credentials are set. For S3 these two serve as access key and
  // secret key of the signature.
  if (!target.user.empty() || !target.secret.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, target.secret.c_str());
  }
  // Missing folders are created on the server for these two kinds only; a WebDAV folder must
  // exist, as the 404 sentence says.
  if (target.kind == TargetKind::Sftp || target.kind == TargetKind::Ftp)
    curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
  const std::string known_hosts = known_hosts_path();
  if (target.kind == TargetKind::Sftp) curl_easy_setopt(c, CURLOPT_SSH_KNOWNHOSTS, known_hosts.c_str());
  // Requires TLS on both the control and the data connection, and fails where it cannot be had.
  if (target.kind == TargetKind::Ftp && trim_white(url).starts_with("ftps://"))
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  // As with the curl program, CURL_CA_BUNDLE names the authorities trusted in place of the
  // system's (a NAS's own authority); certificates are always checked.
  if (const char* ca = std::getenv("CURL_CA_BUNDLE"); ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  std::string sigv4;
  if (target.kind == TargetKind::S3) {
    const std::string_view region = trim_white(target.region);
    // A blank region gives "aws:amz:us-east-1:s3".
    sigv4 = fmt::format("aws:amz:{}:s3", region.empty() ? std::string_view("us-east-1") : region);
    curl_easy_setopt(c, CURLOPT_AWS_SIGV4, sigv4.c_str());
  }
  FilePtr file;
  if (upload) {
    // The "e" closes the descriptor in child processes, so a program started meanwhile by another
    // thread does not inherit it. The smart pointer closes the file on each early return.
    file.reset(std::fopen(upload->c_str(), "rbe"));
    if (!file) return std::unexpected(fmt::format("échec (code {})", static_cast<int>(CURLE_READ_ERROR)));
    std::error_code ec;
    const auto size = std::filesystem::file_size(*upload, ec);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READDATA, file.get());
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ec ? 0 : size));
    // Without a callback libcurl would print the server's answer on standard output.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  } else if (download) {
    file.reset(std::fopen(download->c_str(), "wbe"));
    if (!file) return std::unexpected(fmt::format("échec (code {})", static_cast<int>(CURLE_WRITE_ERROR)));
    curl_easy_setopt(c, CURLOPT_WRITEDATA, file.get());
    // An error status ends the transfer instead of saving the error page.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  }
  // S3 wants the body's hash signed and sent: libcurl signs the header when it is given.
  std::unique_ptr<curl_slist, SlistFree> headers;
  if (target.kind == TargetKind::S3) {
    // Must come after the file is opened and before the transfer. A download has no body, so the
    // hash of zero bytes is signed.
    std::optional<std::string> hash = payload_sha256(upload ? file.get() : nullptr);
    if (!hash) return std::unexpected(fmt::format("échec (code {})", static_cast<int>(CURLE_READ_ERROR)));
    headers.reset(curl_slist_append(nullptr, fmt::format("x-amz-content-sha256: {}", *hash).c_str()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Buffered bytes may reach the disk only now, so a full disk can show up here. A failure of curl
  // itself takes precedence and is reported below.
  if (download && file && std::fflush(file.get()) != 0 && rc == CURLE_OK)
    return std::unexpected(fmt::format("échec (code {})", static_cast<int>(CURLE_WRITE_ERROR)));
  if (rc != CURLE_OK) {
    // The buffer holds the specific cause; curl_easy_strerror knows only the general text for the
    // code.
    const std::string_view text = errbuf[0] ? std::string_view(errbuf) : std::string_view(curl_easy_strerror(rc));
    return std::unexpected(curl_error_sentence(text, static_cast<int>(rc)));
  }
  // An upload answered with 403 still ends in CURLE_OK, since only downloads set FAILONERROR, so
  // the status is checked here. For SFTP and FTP the number is no HTTP status and curl's result
  // has already decided.
  if (target.kind == TargetKind::WebDav || target.kind == TargetKind::S3) {
    if (auto sentence = http_status_sentence(status)) return std::unexpected(std::move(*sentence));
  }
  return static_cast<std::uint16_t>(status < 0 || status > 65535 ? 0 : status);
}

}  // namespace calv
