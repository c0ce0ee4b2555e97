#include "session/telnet/telnet_session.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "session/telnet/telnet_parser.hpp"

namespace calv {

TelnetShared::TelnetShared() : wake(::eventfd(0, EFD_CLOEXEC)) {}

TelnetShared::~TelnetShared() {
  int s = socket.exchange(-1);
  if (s >= 0) ::close(s);
}

void telnet_send_locked(TelnetShared& shared, std::string_view bytes) {
  while (shared.fd >= 0 && !bytes.empty()) {
    ssize_t n = ::send(shared.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void telnet_send(TelnetShared& shared, std::string_view bytes) {
  std::lock_guard lock(shared.write_mu);
  telnet_send_locked(shared, bytes);
}

void shutdown_telnet(TelnetShared& shared) {
  // `closed` first, `socket` second; the connection thread stores the socket first and
  // reads `closed` second, so one of the two always shuts it down.
  shared.closed.store(true);
  int s = shared.socket.load();
  if (s >= 0) ::shutdown(s, SHUT_RDWR);
  if (shared.wake) {
    std::uint64_t one = 1;
    ssize_t ignored = ::write(shared.wake.get(), &one, sizeof one);
    (void)ignored;
  }
}

namespace {

// The connection thread of one session, owned by its transport. It starts the writer
// thread once connected and joins it before it ends.
class TelnetTransport final : public TermTransport {
 public:
  TelnetTransport(std::shared_ptr<TelnetShared> shared, Sender<TelnetFrame> writer)
      : shared_(std::move(shared)), writer_(std::move(writer)) {}
  ~TelnetTransport() override { close(); }

  void start(std::thread thread) { thread_ = std::move(thread); }

  void send(std::string bytes) override { (void)writer_.send(TelnetFrame{std::move(bytes), false}); }

  void resize(unsigned cols, unsigned rows) override {
    auto c = static_cast<std::uint16_t>(std::min(cols, 65535u));
    auto r = static_cast<std::uint16_t>(std::min(rows, 65535u));
    bool naws;
    {
      std::lock_guard lock(shared_->mu);
      shared_->cols = c;
      shared_->rows = r;
      naws = shared_->naws;
    }
    // The interface never blocks on the socket: the writer thread sends the report.
    if (naws) (void)writer_.send(TelnetFrame{telnet_send_naws(c, r), true});
  }

  // Shuts the connection down and ends the writer's channel, then joins the connection
  // thread, which ends at once. Only a host name look-up cannot be interrupted: a thread
  // still in one is left to end by itself right after it (it holds nothing of ours but
  // shared records, and sees the session closed).
  void close() override {
    shutdown_telnet(*shared_);
    writer_ = Sender<TelnetFrame>();
    if (!thread_.joinable()) return;
    if (shared_->resolving.load()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  const std::shared_ptr<TelnetShared>& shared() const { return shared_; }

 private:
  std::shared_ptr<TelnetShared> shared_;
  Sender<TelnetFrame> writer_;
  std::thread thread_;
};

// Ends on the connection thread's stop frame, when the channel closes, or as soon as the
// session is closed: what is still queued then is dropped, not escaped and written into a
// socket that is shut down.
void telnet_writer_thread(std::shared_ptr<TelnetShared> shared, Receiver<TelnetFrame> rx) {
  while (auto frame = rx.recv()) {
    if (frame->stop || shared->closed.load()) return;
    if (frame->raw) {
      telnet_send(*shared, frame->bytes);
    } else {
      telnet_send(*shared, telnet_escape_input(frame->bytes));
    }
  }
}

// Connects with a time-out measured with `clock`, giving up at once when the session is
// closed meanwhile. Returns the socket or -1 with `error` set.
int connect_with_timeout(const TelnetAddress& ai, std::chrono::milliseconds timeout,
                         const TelnetShared& shared, const Clock& clock, std::string& error) {
  int fd = ::socket(ai.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = last_os_error_text();
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&ai.addr), ai.len) != 0) {
    if (errno != EINPROGRESS) {
      error = last_os_error_text();
      ::close(fd);
      return -1;
    }
    const Clock::Mono deadline = clock.now_mono() + timeout;
    for (;;) {
      if (shared.closed.load()) {
        ::close(fd);
        error = os_error_text(ECANCELED);
        return -1;
      }
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.now_mono());
      if (left.count() <= 0) {
        ::close(fd);
        error = os_error_text(ETIMEDOUT);
        return -1;
      }
      // Waits in slices, so that a clock other than the real one is read again.
      pollfd p[2] = {{fd, POLLOUT, 0}, {shared.wake.get(), POLLIN, 0}};
      int r = ::poll(p, 2, static_cast<int>(std::min<long>(left.count(), 100)));
      if (r < 0 && errno != EINTR) {
        error = last_os_error_text();
        ::close(fd);
        return -1;
      }
      if (r > 0 && p[0].revents) break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      error = os_error_text(err);
      ::close(fd);
      return -1;
    }
  }
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

struct ThreadArgs {
  std::string host;
  std::uint16_t port;
  std::shared_ptr<TelnetShared> shared;
  Sender<TermEvent> events;
  Sender<TelnetFrame> writer_tx;  // to stop the writer
  Receiver<TelnetFrame> writer_rx;
  std::shared_ptr<Waker> waker;
  const Clock* clock;
  TelnetOptions options;
};

void receive_loop(ThreadArgs& a, int fd);

void telnet_thread(ThreadArgs a) {
  auto wake = [&] {
    if (a.waker) a.waker->request_repaint();
  };
  auto ended = [&](std::string text) {
    (void)a.events.send(TermEvent::ended(std::move(text)));
    wake();
  };
  (void)a.events.send(TermEvent::status(fmt::format("Connexion à {}:{}…", a.host, a.port)));
  wake();

  auto addresses = a.options.resolve(a.host, a.port);
  a.shared->resolving.store(false);
  // Closed during the look-up: the transport may be gone (it did not wait for us).
  if (a.shared->closed.load()) return;
  if (!addresses) {
    ended(fmt::format("Nom introuvable : {}", addresses.error()));
    return;
  }
  std::string last_error = "aucune adresse";
  int fd = -1;
  for (const auto& ai : *addresses) {
    fd = connect_with_timeout(ai, a.options.connect_timeout, *a.shared, *a.clock, last_error);
    if (fd >= 0 || a.shared->closed.load()) break;
  }
  if (a.shared->closed.load()) {
    // Closed while connecting: nobody listens any more, and no connection may stay open.
    if (fd >= 0) ::close(fd);
    return;
  }
  if (fd < 0) {
    ended(fmt::format("Connexion impossible : {}", last_error));
    return;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  a.shared->socket.store(fd);  // closed with the shared record from now on
  if (a.shared->closed.load()) {
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  {
    std::lock_guard lock(a.shared->write_mu);
    a.shared->fd = fd;
  }
  (void)a.events.send(TermEvent::status(""));
  wake();
  std::thread writer(telnet_writer_thread, a.shared, std::move(a.writer_rx));
  receive_loop(a, fd);
  // The connection is over: no more writes, the peer sees the end, the writer stops.
  {
    std::lock_guard lock(a.shared->write_mu);
    a.shared->fd = -1;
  }
  ::shutdown(fd, SHUT_RDWR);
  (void)a.writer_tx.send(TelnetFrame{{}, false, true});
  writer.join();
}

void receive_loop(ThreadArgs& a, int fd) {
  auto wake = [&] {
    if (a.waker) a.waker->request_repaint();
  };
  auto ended = [&](std::string text) {
    (void)a.events.send(TermEvent::ended(std::move(text)));
    wake();
  };
  TelnetParser parser;
  std::vector<char> buf(8192);
  for (;;) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      ended("Connexion fermée par l'hôte distant");
      return;
    }
    if (n < 0) {
      ended(fmt::format("Connexion interrompue : {}", last_os_error_text()));
      return;
    }
    std::string data;
    std::vector<TelnetAnswer> answers;
    parser.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)), data, answers);
    for (auto& ans : answers) {
      if (ans.naws) {
        std::lock_guard lock(a.shared->mu);
        a.shared->naws = true;
        ans.bytes += telnet_send_naws(a.shared->cols, a.shared->rows);
      }
      telnet_send(*a.shared, ans.bytes);
    }
    if (!data.empty()) {
      // The session is gone: stop receiving instead of holding the connection open.
      if (!a.events.send(TermEvent::data(std::move(data)))) return;
      wake();
    } else if (a.events.receiver_gone()) {
      return;
    }
  }
}

}  // namespace

Result<std::vector<TelnetAddress>> telnet_resolve_system(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = fmt::format("{}", port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) return fail(rc == EAI_SYSTEM ? last_os_error_text() : std::string(gai_strerror(rc)));
  std::vector<TelnetAddress> out;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TelnetAddress t;
    std::memcpy(&t.addr, ai->ai_addr, ai->ai_addrlen);
    t.len = ai->ai_addrlen;
    t.family = ai->ai_family;
    out.push_back(t);
  }
  ::freeaddrinfo(list);
  return out;
}

std::unique_ptr<TermSession> start_telnet(const std::string& host, std::uint16_t port, TermSize size,
                                          std::uint64_t session_id, std::shared_ptr<Waker> waker,
                                          const Clock& clock, TelnetOptions options) {
  const unsigned cols = std::min(size.cols, 65535u), rows = std::min(size.rows, 65535u);
  auto shared = std::make_shared<TelnetShared>();
  shared->cols = static_cast<std::uint16_t>(cols);
  shared->rows = static_cast<std::uint16_t>(rows);
  auto events = make_term_event_channel();
  auto writer = Channel<TelnetFrame>::unbounded();
  auto transport = std::make_unique<TelnetTransport>(shared, writer.tx);
  transport->start(std::thread(telnet_thread, ThreadArgs{host, port, shared, std::move(events.tx),
                                                         std::move(writer.tx), std::move(writer.rx),
                                                         waker, &clock, std::move(options)}));
  auto session = std::make_unique<TermSession>(std::move(transport), std::move(events.rx), cols, rows,
                                               std::move(waker), clock);
  session->session_id = session_id;
  return session;
}

std::shared_ptr<TelnetShared> telnet_shared(TermSession& session) {
  auto* t = dynamic_cast<TelnetTransport*>(session.transport());
  return t ? t->shared() : nullptr;
}

}  // namespace calv
