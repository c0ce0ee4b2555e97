// Telnet sessions: a TCP connection spoken by us (option negotiation, terminal type
// "XTERM", window sizes) feeding an ordinary TermSession.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "base/clock.hpp"
#include "base/fd.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"
#include "session/term/term_session.hpp"

namespace calv {

// Shared by the interface and the telnet threads. Socket writes happen under `write_mu`,
// so negotiation answers, size reports and typed bytes never interleave inside one write;
// the size fields are under `mu`, which is never held across a write, so the interface
// never waits behind a peer that stops reading. Closing needs neither lock: it shuts the
// socket down (which ends a blocked write or read at once) and wakes a connection attempt.
struct TelnetShared {
  TelnetShared();
  ~TelnetShared();
  TelnetShared(const TelnetShared&) = delete;
  TelnetShared& operator=(const TelnetShared&) = delete;

  std::mutex write_mu;
  int fd = -1;  // the sending socket (under write_mu); -1 before the connection and after it ended

  std::mutex mu;
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  bool naws = false;  // the server asked for window sizes

  // The session was closed: a connection completing now is dropped.
  std::atomic<bool> closed{false};
  // The connected socket, closed with this record (after every thread that uses it).
  std::atomic<int> socket{-1};
  // The connection thread is still resolving the host name, which cannot be interrupted.
  std::atomic<bool> resolving{true};
  // Readable once closed: wakes a connection attempt in progress.
  UniqueFd wake;
};

// A frame for the writer thread: typed bytes get the CR LF and 255 doubling; a raw frame
// (a negotiation answer or size report, escaped when built) goes out as it is.
struct TelnetFrame {
  std::string bytes;
  bool raw = false;
  bool stop = false;  // the connection is over: the writer thread ends
};

// Writes all bytes while a socket is set (call with `write_mu` held). Errors are silent:
// the receiving side reports the broken connection.
void telnet_send_locked(TelnetShared& shared, std::string_view bytes);
void telnet_send(TelnetShared& shared, std::string_view bytes);
// Marks the session closed and shuts the socket down in both directions; the connection
// thread then ends and the socket is closed with the shared record.
void shutdown_telnet(TelnetShared& shared);

// One address of the host, as the resolver gave it.
struct TelnetAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = 0;
};

// Host and port to addresses, in the resolver's order; the error is the resolver's text.
using TelnetResolver = std::function<Result<std::vector<TelnetAddress>>(const std::string& host,
                                                                        std::uint16_t port)>;
Result<std::vector<TelnetAddress>> telnet_resolve_system(const std::string& host, std::uint16_t port);

struct TelnetOptions {
  // Per address, measured with the session's clock.
  std::chrono::milliseconds connect_timeout{8000};
  TelnetResolver resolve = telnet_resolve_system;
};

// A session of `size` (also the first window size the server is told of). Never fails:
// connection problems arrive later as TermEvent::Ended with a French text.
std::unique_ptr<TermSession> start_telnet(const std::string& host, std::uint16_t port, TermSize size,
                                          std::uint64_t session_id, std::shared_ptr<Waker> waker,
                                          const Clock& clock = system_clock(),
                                          TelnetOptions options = {});

// The shared record of a telnet session (nullptr for other transports).
std::shared_ptr<TelnetShared> telnet_shared(TermSession& session);

}  // namespace calv
