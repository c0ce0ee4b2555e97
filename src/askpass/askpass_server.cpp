#include "askpass/askpass_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "model/json_writer.hpp"

namespace calv {

struct AskpassServer::State {
  int listen_fd = -1;
  std::uint16_t port = 0;
  SecretString token;
  AskpassServerOptions options;
  Sender<AskpassRequest> requests_tx;
  std::mutex rx_mu;
  Receiver<AskpassRequest> requests_rx;
  mutable std::mutex waker_mu;
  std::shared_ptr<Waker> waker;
  std::atomic<bool> stopping{false};

  // The connections being served, oldest first. A connection's thread removes its own
  // entry before it closes the descriptor, so the accept thread may shut down any
  // descriptor it finds here (under the mutex) without hitting a reused number.
  struct Connection {
    std::uint64_t id;
    int fd;
    bool authenticated = false;  // the token matched: a real prompt, never evicted
    bool started = false;        // bytes of a request came: mid-request, never evicted
    bool evicted = false;        // shut down to make room; no longer counts
  };
  mutable std::mutex conns_mu;
  std::vector<Connection> conns;
  std::uint64_t next_conn_id = 0;
};

namespace {

using State = AskpassServer::State;

// Reads up to the first line feed within the deadline, calling `first_bytes` once when the
// first bytes came. False on time-out, error, end of stream before a line feed, or a line
// longer than the cap.
template <typename F>
bool read_request_line(int fd, std::size_t cap, std::chrono::milliseconds timeout, std::string& line,
                       F&& first_bytes) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[8192];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (line.empty()) first_bytes();
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    auto nl = chunk.find('\n');
    line.append(chunk.substr(0, nl));
    if (line.size() > cap) return false;
    if (nl != std::string_view::npos) return true;  // anything after the line is ignored
  }
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Parses one JSON line without ever building a deeply nested value.
std::optional<nlohmann::json> parse_line(const std::string& line) {
  bool too_deep = false;
  auto cb = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > 128) too_deep = true;
    return !too_deep;
  };
  auto v = nlohmann::json::parse(line, cb, false);
  if (too_deep || v.is_discarded()) return std::nullopt;
  return v;
}

// True when nothing of a request ever came on the connection: no byte read by its thread
// and none waiting to be read. A connection whose request is on its way (our own helper
// writes its line as soon as it is connected, but its thread may not have run yet) is never
// taken for an idle one.
bool is_idle(const State::Connection& c) {
  if (c.evicted || c.authenticated || c.started) return false;
  char byte;
  const ssize_t n = ::recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Takes a slot for a new connection, making room when every slot is taken by evicting the
// idle connection that has waited longest. False: no room at all.
bool admit_connection(State& st, int fd, std::uint64_t& id) {
  std::lock_guard lock(st.conns_mu);
  std::size_t active = 0;
  for (const auto& c : st.conns) active += !c.evicted;
  if (active >= st.options.max_connections) {
    auto victim = std::find_if(st.conns.begin(), st.conns.end(), [](const auto& c) { return is_idle(c); });
    if (victim == st.conns.end()) return false;
    victim->evicted = true;
    ::shutdown(victim->fd, SHUT_RDWR);  // its thread wakes, reads the end and leaves
  }
  id = st.next_conn_id++;
  st.conns.push_back({id, fd});
  return true;
}

// Marks the connection as carrying a real request; false when it was evicted meanwhile.
bool mark_authenticated(State& st, std::uint64_t id) {
  std::lock_guard lock(st.conns_mu);
  for (auto& c : st.conns) {
    if (c.id == id) {
      c.authenticated = true;
      return !c.evicted;
    }
  }
  return false;
}

void mark_started(State& st, std::uint64_t id) {
  std::lock_guard lock(st.conns_mu);
  for (auto& c : st.conns)
    if (c.id == id) c.started = true;
}

void release_connection(State& st, std::uint64_t id) {
  std::lock_guard lock(st.conns_mu);
  std::erase_if(st.conns, [id](const auto& c) { return c.id == id; });
}

void handle_connection(const std::shared_ptr<State>& st, int fd, std::uint64_t id) {
  std::string line;
  if (!read_request_line(fd, st->options.max_line, st->options.read_timeout, line,
                         [&] { mark_started(*st, id); }))
    return;
  auto v = parse_line(line);
  if (!v || !v->is_object()) return;
  auto tok = v->find("token");
  if (tok == v->end() || !tok->is_string()) return;
  const std::string& given = tok->get_ref<const std::string&>();
  if (given.size() != st->token.size() ||
      sodium_memcmp(given.data(), st->token.data(), given.size()) != 0) {
    return;
  }
  if (!mark_authenticated(*st, id)) return;
  std::uint64_t sid = 0;
  if (auto s = v->find("sid"); s != v->end() && s->is_number_unsigned()) {
    sid = s->get<std::uint64_t>();
  }
  std::string prompt;
  if (auto p = v->find("prompt"); p != v->end() && p->is_string()) {
    prompt = p->get<std::string>();
  }
  auto shot = OneShot<std::optional<SecretString>>::make();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  if (!st->requests_tx.send(AskpassRequest{sid, std::move(prompt), std::move(shot.tx), cancelled})) return;
  {
    std::lock_guard lock(st->waker_mu);
    if (st->waker) st->waker->request_repaint();
  }
  auto answer = shot.rx.recv();
  // {"answer":"..."}, {"answer":null}, or {"answer":null,"cancel":true} when the person
  // refused; the answer is a secret, so is the line.
  SecretString out;
  json::Writer<SecretString> w(out);
  w.ch('{');
  w.key("answer");
  if (answer && *answer) {
    w.str((*answer)->view());
  } else {
    w.null();
    if (cancelled->load()) {
      w.ch(',');
      w.key("cancel");
      w.raw("true");
    }
  }
  w.raw("}\n");
  w.finish();
  write_all(fd, out.view());
}

void accept_loop(std::shared_ptr<State> st) {
  for (;;) {
    int fd = ::accept4(st->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (st->stopping.load()) {
      if (fd >= 0) ::close(fd);
      ::close(st->listen_fd);
      return;
    }
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    std::uint64_t id = 0;
    if (!admit_connection(*st, fd, id)) {
      ::close(fd);
      continue;
    }
    try {
      std::thread([st, fd, id] {
        handle_connection(st, fd, id);
        release_connection(*st, id);
        ::close(fd);
      }).detach();
    } catch (const std::system_error&) {
      release_connection(*st, id);
      ::close(fd);
    }
  }
}

}  // namespace

std::shared_ptr<AskpassServer> AskpassServer::start(AskpassServerOptions options) {
  if (sodium_init() < 0) return nullptr;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto st = std::make_shared<State>();
  st->listen_fd = fd;
  st->port = ntohs(addr.sin_port);
  st->options = options;
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  static constexpr char hex[] = "0123456789abcdef";
  st->token.reserve(64);
  for (unsigned char b : raw) {
    st->token.push_back(hex[b >> 4]);
    st->token.push_back(hex[b & 15]);
  }
  sodium_memzero(raw, sizeof raw);
  auto ch = Channel<AskpassRequest>::unbounded();
  st->requests_tx = std::move(ch.tx);
  st->requests_rx = std::move(ch.rx);
  std::thread(accept_loop, st).detach();
  std::shared_ptr<AskpassServer> server(new AskpassServer());
  server->st_ = std::move(st);
  return server;
}

AskpassServer::~AskpassServer() {
  if (!st_) return;
  st_->stopping.store(true);
  // Wakes the blocked accept; the accept thread then closes the listener itself, so the
  // descriptor number cannot be reused while it still waits on it.
  ::shutdown(st_->listen_fd, SHUT_RDWR);
}

std::uint16_t AskpassServer::port() const { return st_->port; }
const SecretString& AskpassServer::token() const { return st_->token; }

std::vector<AskpassRequest> AskpassServer::take_requests() {
  std::vector<AskpassRequest> out;
  std::lock_guard lock(st_->rx_mu);
  while (auto r = st_->requests_rx.try_recv()) out.push_back(std::move(*r));
  return out;
}

void AskpassServer::set_waker(std::shared_ptr<Waker> waker) {
  std::lock_guard lock(st_->waker_mu);
  st_->waker = std::move(waker);
}

std::shared_ptr<Waker> AskpassServer::waker() const {
  std::lock_guard lock(st_->waker_mu);
  return st_->waker;
}

std::size_t AskpassServer::open_connections() const {
  std::lock_guard lock(st_->conns_mu);
  std::size_t active = 0;
  for (const auto& c : st_->conns) active += !c.evicted;
  return active;
}

// ---- process-wide ----

std::shared_ptr<AskpassServer> askpass_server() {
  static std::once_flag once;
  static std::shared_ptr<AskpassServer>* slot = nullptr;
  std::call_once(once, [] { slot = new std::shared_ptr<AskpassServer>(AskpassServer::start()); });
  return *slot;
}

namespace {
// Whether the process-wide server has been asked for yet (taking requests must not create it).
std::atomic<bool> g_server_started{false};
}  // namespace

void askpass_set_waker(std::shared_ptr<Waker> waker) {
  g_server_started.store(true);
  if (auto s = askpass_server()) s->set_waker(std::move(waker));
}

std::shared_ptr<Waker> askpass_waker() {
  if (!g_server_started.load()) return nullptr;
  auto s = askpass_server();
  return s ? s->waker() : nullptr;
}

std::vector<AskpassRequest> askpass_take_requests() {
  if (!g_server_started.load()) return {};
  auto s = askpass_server();
  return s ? s->take_requests() : std::vector<AskpassRequest>{};
}

std::vector<std::pair<std::string, std::string>> askpass_env_for(const AskpassServer& server,
                                                                 std::uint64_t sid) {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return {};
  return {
      {"SSH_ASKPASS", sanitize_utf8(std::string_view(path, static_cast<std::size_t>(n)))},
      {"SSH_ASKPASS_REQUIRE", "force"},
      {"ZV_ASKPASS_HELPER", "1"},
      {"ZV_ASKPASS_PORT", fmt::format("{}", server.port())},
      {"ZV_ASKPASS_TOKEN", std::string(server.token().view())},
      {"ZV_ASKPASS_SID", fmt::format("{}", sid)},
  };
}

std::vector<std::pair<std::string, std::string>> askpass_env(std::uint64_t sid) {
  g_server_started.store(true);
  auto s = askpass_server();
  if (!s) return {};
  return askpass_env_for(*s, sid);
}

}  // namespace calv
