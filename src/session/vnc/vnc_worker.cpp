/*
 * Opens the connection and runs a session on a detached thread. vnc_start_worker builds the
 * channels and shared state, keeps one end for the session and moves the other into the thread.
 * There vnc_connect resolves the host, tries its addresses, performs the handshake, starts the
 * writer thread and stays in the message loop until the stream fails. The socket slot links both
 * sides: closing the session marks it, which stops a pending connection attempt or breaks a
 * running read.
 */
#include "session/vnc/vnc_worker.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "session/vnc/rfb_frame.hpp"
#include "session/vnc/rfb_handshake.hpp"
#include "session/vnc/rfb_stream.hpp"
#include "session/vnc/rfb_update.hpp"

namespace calv {

Result<std::vector<VncAddress>> vnc_resolve_system(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    return fail(rc == EAI_SYSTEM ? last_os_error_text() : std::string(gai_strerror(rc)));
  std::vector<VncAddress> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    VncAddress v;
    // Copied by value, so the entries stay valid after the resolver's list is freed.
    std::memcpy(&v.addr, a->ai_addr, a->ai_addrlen);
    v.len = a->ai_addrlen;
    v.family = a->ai_family;
    addresses.push_back(v);
  }
  ::freeaddrinfo(found);
  return addresses;
}

namespace {

bool slot_closed(VncSocketSlot& slot) {
  std::lock_guard lock(slot.mu);
  return slot.closed;
}

// One connection attempt, given up after `timeout` or as soon as the session is closed.
Result<UniqueFd> connect_one(const VncAddress& to, std::chrono::milliseconds timeout, VncSocketSlot& slot) {
  // Non-blocking, so that connect returns at once and the wait can watch both the deadline and the
  // slot.
  UniqueFd fd(::socket(to.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail(last_os_error_text());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to.addr), to.len) != 0) {
    if (errno != EINPROGRESS) return fail(last_os_error_text());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (slot_closed(slot)) return fail(os_error_text(ECANCELED));
      // Rounded up: with 0.4 ms left, poll waits 1 ms instead of the attempt timing out early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail(os_error_text(ETIMEDOUT));
      pollfd p{fd.get(), POLLOUT, 0};
      // Waits at most 100 ms at a time, so a closed session is noticed soon even with a long
      // timeout.
      int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
      if (ready < 0 && errno != EINTR) return fail(last_os_error_text());
      if (ready > 0) break;
    }
    // A writable socket only means the attempt is over, not that it succeeded; SO_ERROR holds the
    // outcome.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return fail(os_error_text(err));
  }
  // Back to blocking mode, because the stream code treats a would-block error as a failure.
  if (auto r = set_nonblocking(fd.get(), false); !r) return fail(r.error());
  return fd;
}

}  // namespace

Result<void> vnc_connect(VncWorkerArgs& a) {
  auto repaint = [&] {
    if (a.waker) a.waker->request_repaint();
  };
  (void)a.events.send(VncEvent::status(fmt::format("Connexion à {}:{}…", a.host, a.port)));
  repaint();

  auto addresses = a.options.resolve(a.host, a.port);
  if (!addresses) return fail(fmt::format("Nom introuvable : {}", addresses.error()));
  std::string last_error = "aucune adresse";
  UniqueFd sock;
  // The first address that connects wins. If none does, the error of the last one tried is
  // reported, or the initial text when the list is empty.
  for (const VncAddress& to : *addresses) {
    auto fd = connect_one(to, a.options.connect_timeout, *a.socket_slot);
    if (fd) {
      sock = std::move(*fd);
      break;
    }
    last_error = fd.error();
    if (slot_closed(*a.socket_slot)) break;
  }
  if (!sock) return fail(fmt::format("Connexion impossible : {}", last_error));

  int one = 1;
  (void)::setsockopt(sock.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The writer thread gets its own descriptor, as it is detached and may outlive this function.
  UniqueFd write_fd(::fcntl(sock.get(), F_DUPFD_CLOEXEC, 0));
  if (!write_fd) return fail(last_os_error_text());
  {
    // The check and the store share one lock. Otherwise a close between them would find no socket
    // to shut down, and the connection would carry on.
    std::lock_guard lock(a.socket_slot->mu);
    // Closed while connecting: nobody watches this session any more.
    if (a.socket_slot->closed) return fail(vnc_io_error_text(kRfbShortRead));
    a.socket_slot->socket.reset(::fcntl(sock.get(), F_DUPFD_CLOEXEC, 0));
  }

  RfbSocketSource source(sock.get());
  RfbReader reader(source);
  // Whatever ends the worker also ends the connection, so the server is not left talking to a
  // viewer that stopped listening.
  struct ShutDown {
    int fd;
    // Runs before `sock` closes, since locals are destroyed in reverse order, so fd is still
    // valid. Shutdown also ends the duplicates held by the writer and the slot.
    ~ShutDown() { ::shutdown(fd, SHUT_RDWR); }
  } shut_down{sock.get()};

  Result<RfbServerInit> init;
  {
    RfbSocketSink sink(write_fd.get());
    // The handshake writes from this thread before the writer exists, so input queued early cannot
    // slip between its messages.
    init = RfbHandshake(reader, sink, a.password.view()).run();
  }
  // Wiped before the result is looked at, so a failed handshake clears it too.
  a.password.wipe();
  if (!init) return fail(init.error());

  try {
    std::thread(vnc_writer_thread, std::move(a.input_rx), std::move(write_fd)).detach();
  } catch (const std::system_error& e) {
    return fail(vnc_io_error_text(os_error_text(e.code().value())));
  }

  WorkerFrame frame;
  frame.reset(init->width, init->height);
  // Published before the Connected event is sent, so the interface finds a sized buffer when it
  // handles that event.
  vnc_publish(frame, *a.shared, true);
  (void)a.events.send(VncEvent::connected(std::move(init->name)));
  repaint();

  return fail(rfb_message_loop(reader, frame, *a.shared, a.input_tx, a.waker.get()));
}

void vnc_thread(VncWorkerArgs args) {
  // vnc_connect blocks for the whole session, so Ended follows every other event it sent.
  auto r = vnc_connect(args);
  (void)args.events.send(VncEvent::ended(r ? std::string("Session terminée") : r.error()));
  if (args.waker) args.waker->request_repaint();
}

VncWorkerHandles vnc_start_worker(std::string host, std::uint16_t port, SecretString password,
                                  std::shared_ptr<Waker> waker, VncConnectOptions options) {
  auto events = Channel<VncEvent>::unbounded();
  auto input = Channel<VncMessage>::unbounded();
  VncWorkerHandles h{std::make_shared<VncShared>(), std::make_shared<VncSocketSlot>(), std::move(events.rx),
                     std::move(input.tx)};
  // `input.tx` was moved into the handles above, hence the copy from h.input. `events.tx` is
  // copied, not moved, because the catch below still needs it.
  VncWorkerArgs args{std::move(host), port, std::move(password), h.shared, events.tx, std::move(waker),
                     h.socket_slot, std::move(input.rx), h.input, std::move(options)};
  try {
    // If no thread can be started, the caller still gets valid handles and learns of the failure
    // through an Ended event.
    std::thread(vnc_thread, std::move(args)).detach();
  } catch (const std::system_error& e) {
    (void)events.tx.send(VncEvent::ended(vnc_io_error_text(os_error_text(e.code().value()))));
  }
  return h;
}

}  // namespace calv
