// Telnet sessions: a TCP connection spoken by us (option negotiation, terminal type
// "XTERM", window sizes) feeding an ordinary TermSession.
#pragma once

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
#include "base/result.hpp"
#include "base/waker.hpp"
#include "session/term/term_session.hpp"

namespace calv {

// Shared by the interface and the telnet threads; every socket write happens under `mu`,
// so negotiation answers, size reports and typed bytes never interleave inside one write.
struct TelnetShared {
  std::mutex mu;
  int fd = -1;  // the sending socket; -1 before the connection and after it ended
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  bool naws = false;    // the server asked for window sizes
  bool closed = false;  // the session was closed: a connection completing now is dropped
};

// A frame for the writer thread: typed bytes get the CR LF and 255 doubling; a raw frame
// (a size report, escaped when built) goes out as it is.
struct TelnetFrame {
  std::string bytes;
  bool raw = false;
};

// Writes all bytes while a socket is set (call with `mu` held). Errors are silent: the
// receiving side reports the broken connection.
void telnet_send_locked(TelnetShared& shared, std::string_view bytes);
void telnet_send(TelnetShared& shared, std::string_view bytes);
// Marks the session closed and shuts the socket down in both directions.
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
  std::chrono::milliseconds connect_timeout{8000};
  TelnetResolver resolve = telnet_resolve_system;
};

// Never fails: connection problems arrive later as TermEvent::Ended with a French text.
std::unique_ptr<TermSession> start_telnet(const std::string& host, std::uint16_t port,
                                          std::uint64_t session_id, std::shared_ptr<Waker> waker,
                                          const Clock& clock = system_clock(),
                                          TelnetOptions options = {});

// The shared record of a telnet session (nullptr for other transports).
std::shared_ptr<TelnetShared> telnet_shared(TermSession& session);

}  // namespace calv
