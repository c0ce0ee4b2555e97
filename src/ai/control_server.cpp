/*
 * Accepts control connections on a loopback port and carries each command to the interface thread
 * and its answer back. ControlServer::start fills one State and gives it to a detached accept
 * thread, which runs serve_connection on a detached thread per connection. Those threads put each
 * AiRequest in an unbounded channel, wake the window through the repaint callback and wait on a
 * one-shot receiver, while the window drains the channel with take_requests. The server object and
 * the threads share State through shared_ptr, so a thread still running after the destructor keeps
 * the state it reads.
 */
#include "ai/control_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/utf8.hpp"

namespace calv {

// Listener, port, token and options are set in start before the accept thread begins and only read
// afterwards, so the threads use them without a lock. The two flags that change later are atomic.
struct ControlServer::State {
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::string token;
  ControlServerOptions options;
  std::atomic<bool> enabled{true};
  std::atomic<bool> stopping{false};
  Sender<AiRequest> requests_tx;
  std::mutex rx_mu;
  Receiver<AiRequest> requests_rx;
};

namespace {

using State = ControlServer::State;
using namespace std::chrono_literals;

// Lines read through an 8,192-byte buffer; a line longer than the limit is refused as soon
// as it passes the limit, so memory stays bounded by it.
class LineReader {
 public:
  enum class Status { Line, End, TooLong };
  explicit LineReader(int fd) : fd_(fd) {}

  // Takes the next line from what is buffered and calls recv only once the buffer is used up, so
  // several lines received together come out one call at a time. An unfinished line at the end of
  // the stream is dropped: the result is End.
  Status next(std::string& line, std::size_t max) {
    line.clear();
    for (;;) {
      if (pos_ == len_) {
        const ssize_t n = ::recv(fd_, buf_, sizeof buf_, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Status::End;  // end of stream, error or the idle time-out
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
      }
      const char* start = buf_ + pos_;
      const auto* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      const std::size_t take = nl ? static_cast<std::size_t>(nl - start) : len_ - pos_;
      line.append(start, take);
      pos_ += take + (nl ? 1 : 0);
      // With max = 1,000,000, a line of that many bytes plus a "\r" reaches 1,000,001 here and is
      // kept until the "\r" comes off below. A line of 1,000,001 bytes without one is refused by
      // the last check.
      if (line.size() > max + 1) return Status::TooLong;  // + 1: room for a "\r"
      if (nl) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line.size() > max ? Status::TooLong : Status::Line;
      }
    }
  }

 private:
  int fd_;
  char buf_[8192];
  std::size_t pos_ = 0, len_ = 0;
};

// send may take only part of the bytes, so the rest is sent again until none is left. MSG_NOSIGNAL
// turns a closed peer into a false return; without it SIGPIPE would by default end the whole
// process.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The answer on `rx` until `deadline` on the server's clock; none when the time passes or the
// window dropped the request. The wait is cut in short slices so that a test's clock, moved
// by hand, is seen.
std::optional<AiJson> wait_answer(OneShotReceiver<AiJson>& rx, Clock::Mono deadline, const Clock& clock) {
  for (;;) {
    auto got = rx.try_recv();
    if (got) return std::move(*got);
    if (got.error() == RecvError::Disconnected) return std::nullopt;
    const auto now = clock.now_mono();
    if (now >= deadline) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // The cast drops fractions, so 0.4 ms left becomes 0; the added 1 ms keeps the wait from being
    // zero and the loop from spinning. With 30 s left the slice is 50 ms.
    got = rx.recv_timeout(std::min<std::chrono::milliseconds>(left + 1ms, 50ms));
    if (got) return std::move(*got);
    if (got.error() == RecvError::Disconnected) return std::nullopt;
  }
}

std::string text_member(const AiJson& v, const char* key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Runs on the connection's thread, so the callback must bear being called from several threads at
// once.
void repaint(const State& st) {
  if (st.options.repaint) st.options.repaint();
}

// Passes one request to the window; none when the window is gone.
std::optional<OneShotReceiver<AiJson>> pass_on(State& st, std::string cmd, AiJson args) {
  auto shot = OneShot<AiJson>::make();
  // The request is in the channel before the window is woken, so a window that wakes at once finds
  // it.
  if (!st.requests_tx.send(AiRequest{std::move(cmd), std::move(args), std::move(shot.tx)})) return std::nullopt;
  repaint(st);
  return std::move(shot.rx);
}

void serve_connection(const std::shared_ptr<State>& st, int fd) {
  const ControlServerOptions& o = st->options;
  const Clock& clock = *o.clock;
  timeval tv{};
  // 1,500 ms splits into 1 s and 500,000 µs. The limit applies to each recv, and zero would mean
  // waiting without limit.
  tv.tv_sec = static_cast<time_t>(o.idle_timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((o.idle_timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  const CallerId caller = o.identify ? o.identify(fd) : identify_caller(fd);
  // A socket another user's program opened is never served: the token file is readable by
  // this user only, so such a caller can only be guessing.
  if (caller.uid && *caller.uid != ::geteuid()) return;

  // From here on the function must leave through break: the duplicate is closed after the loop,
  // and the thread's lambda closes only fd.
  const int out = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (out < 0) return;
  auto reply = [&](const AiJson& v) { return write_all(out, control_reply_line(v)); };

  LineReader reader(fd);
  std::string line;
  bool hello = false;
  while (!st->stopping.load()) {
    if (reader.next(line, o.max_line) != LineReader::Status::Line) break;
    // Bytes that are not UTF-8 end the connection without a reply, whereas a JSON fault is
    // answered and the next line read.
    if (!is_valid_utf8(line)) break;
    auto parsed = parse_control_line(line);
    if (!parsed) {
      if (!reply(ai_error_reply(fmt::format("JSON invalide : {}", parsed.error())))) break;
      continue;
    }
    const AiJson& req = *parsed;
    const std::string token = text_member(req, "token");
    // Read again for each line, so switching control off also reaches connections already
    // accepted. While it is off, even a right token gets the disabled text.
    if (!st->enabled.load()) {
      if (!reply(ai_error_reply(kControlDisabled))) break;
      continue;
    }
    if (!token_equal(token, st->token)) {
      if (!reply(ai_error_reply(kControlTokenRefused))) break;
      continue;
    }
    // The first line with the right token waits here for the person's decision, for up to
    // hello_timeout; once accepted, its own command goes on below with a fresh reply_timeout. No
    // answer counts as a refusal, and either ends the connection.
    if (!hello) {
      AiJson args = AiJson::object();
      args["key"] = caller.key;
      args["who"] = caller.who;
      const auto deadline = clock.now_mono() + o.hello_timeout;
      std::optional<AiJson> answer;
      if (auto rx = pass_on(*st, "__hello", std::move(args))) answer = wait_answer(*rx, deadline, clock);
      const bool accepted = answer && answer->is_object() && answer->contains("ok") && (*answer)["ok"] == true;
      if (!accepted) {
        reply(ai_error_reply(kControlCallerRefused));
        break;
      }
    }
    std::string cmd = text_member(req, "cmd");
    AiJson args = nullptr;
    if (req.is_object()) {
      if (auto it = req.find("args"); it != req.end()) args = *it;
    }
    const auto deadline = clock.now_mono() + o.reply_timeout;
    auto rx = pass_on(*st, std::move(cmd), std::move(args));
    if (!rx) break;
    std::optional<AiJson> answer = wait_answer(*rx, deadline, clock);
    hello = true;
    if (!reply(answer ? *answer : ai_error_reply(kControlNoAnswer))) break;
  }
  ::close(out);
}

void accept_loop(std::shared_ptr<State> st) {
  for (;;) {
    const int fd = ::accept4(st->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // stopping is looked at before fd, since the destructor's shutdown makes accept4 fail and that
    // failure must end the loop rather than be retried.
    if (st->stopping.load()) {
      if (fd >= 0) ::close(fd);
      ::close(st->listen_fd);
      return;
    }
    if (fd < 0) continue;
    try {
      std::thread([st, fd] {
        serve_connection(st, fd);
        ::close(fd);
      }).detach();
    } catch (const std::system_error&) {
      ::close(fd);
    }
  }
}

}  // namespace

Result<std::shared_ptr<ControlServer>> ControlServer::start(ControlServerOptions options) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 in addr, which lets the system pick a free one; getsockname below reads it
  // back.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    // Kept before close, which may overwrite errno.
    const int e = errno;
    ::close(fd);
    return std::unexpected(os_error_text(e));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(os_error_text(e));
  }
  auto st = std::make_shared<State>();
  st->listen_fd = fd;
  st->port = ntohs(addr.sin_port);
  st->token = make_control_token();
  if (!options.clock) options.clock = &system_clock();
  st->options = std::move(options);
  auto ch = Channel<AiRequest>::unbounded();
  st->requests_tx = std::move(ch.tx);
  st->requests_rx = std::move(ch.rx);
  try {
    std::thread(accept_loop, st).detach();
  } catch (const std::system_error& e) {
    ::close(fd);
    return std::unexpected(os_error_text(e.code().value()));
  }
  std::shared_ptr<ControlServer> server(new ControlServer());
  server->st_ = std::move(st);
  return server;
}

ControlServer::~ControlServer() {
  if (!st_) return;
  st_->stopping.store(true);
  // Wakes the blocked accept; the accept thread closes the listener itself.
  ::shutdown(st_->listen_fd, SHUT_RDWR);
}

std::uint16_t ControlServer::port() const { return st_->port; }
const std::string& ControlServer::token() const { return st_->token; }
bool ControlServer::set_enabled(bool on) { return st_->enabled.exchange(on); }
bool ControlServer::enabled() const { return st_->enabled.load(); }

std::vector<AiRequest> ControlServer::take_requests() {
  std::vector<AiRequest> out;
  std::lock_guard lock(st_->rx_mu);
  while (auto r = st_->requests_rx.try_recv()) out.push_back(std::move(*r));
  return out;
}

}  // namespace calv
