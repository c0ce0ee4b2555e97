#include "askpass/askpass_helper.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/secret.hpp"
#include "base/utf8.hpp"
#include "model/json_writer.hpp"

namespace calv {

namespace {

constexpr int kAttempts = 8;

template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool write_all(int fd, std::string_view bytes, int flags) {
  while (!bytes.empty()) {
    ssize_t n = flags ? ::send(fd, bytes.data(), bytes.size(), flags)
                      : ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One attempt: the reply line, or nothing when the bridge could not be reached or closed the
// connection without a byte of reply (it makes room for real prompts by closing connections
// that have not sent anything yet, which can be ours just after it connected).
std::optional<std::string> ask_once(std::uint16_t port, std::string_view token, std::uint64_t sid,
                                    const char* prompt) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::string line;
  {
    json::Writer<std::string> w(line);
    w.ch('{');
    w.key("prompt");
    w.str(prompt);
    w.ch(',');
    w.key("sid");
    w.u64(sid);
    w.ch(',');
    w.key("token");
    w.str(token);
    w.raw("}\n");
  }
  if (!write_all(fd, line, MSG_NOSIGNAL)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string reply;
  bool any = false;
  char buf[8192];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    auto nl = chunk.find('\n');
    reply.append(chunk.substr(0, nl));
    if (nl != std::string_view::npos) break;
  }
  secure_zero(buf, sizeof buf);
  ::close(fd);
  if (!any) return std::nullopt;
  return reply;
}

int relay(std::uint16_t port, std::string_view token, std::uint64_t sid, const char* prompt) {
  // A few attempts, further apart each time: a local flood of connections can push ours out
  // before the bridge has read it; the prompt never reached anybody then.
  std::optional<std::string> got;
  for (int attempt = 0; attempt < kAttempts && !got; ++attempt) {
    if (attempt > 0) ::usleep(static_cast<useconds_t>(20'000 * attempt));
    got = ask_once(port, token, sid, prompt);
  }
  if (!got) return 1;
  std::string reply = std::move(*got);
  auto v = nlohmann::json::parse(reply, nullptr, false);
  secure_zero(reply);
  if (v.is_discarded() || !v.is_object()) return 1;
  auto a = v.find("answer");
  if (a == v.end() || !a->is_string()) {
    // A refusal stops the asking program (ssh, which started us): a failed askpass alone
    // would make it send an empty answer and ask again.
    if (auto c = v.find("cancel"); c != v.end() && c->is_boolean() && c->get<bool>()) {
      const pid_t asker = ::getppid();
      if (asker > 1) ::kill(asker, SIGTERM);
    }
    return 1;
  }
  std::string& answer = a->get_ref<std::string&>();
  answer.push_back('\n');
  (void)write_all(STDOUT_FILENO, answer, 0);
  secure_zero(answer);
  return 0;
}

}  // namespace

std::optional<int> askpass_helper_main(int argc, char** argv) {
  if (std::getenv("ZV_ASKPASS_HELPER") == nullptr || argc != 2) return std::nullopt;
  const char* port_text = std::getenv("ZV_ASKPASS_PORT");
  if (!port_text || !is_valid_utf8(port_text)) return std::nullopt;
  auto port = parse_decimal<std::uint16_t>(port_text);
  if (!port) return std::nullopt;
  const char* token = std::getenv("ZV_ASKPASS_TOKEN");
  if (!token || !is_valid_utf8(token)) return std::nullopt;
  std::uint64_t sid = 0;
  if (const char* s = std::getenv("ZV_ASKPASS_SID")) sid = parse_decimal<std::uint64_t>(s).value_or(0);
  return relay(*port, token, sid, argv[1]);
}

}  // namespace calv
