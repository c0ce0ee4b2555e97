#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/waker.hpp"
#include "session/term/term_session.hpp"
#include "support/closed_port.hpp"
#include "support/pump_session.hpp"

namespace calv::test {

// A listening socket on 127.0.0.1 with a port chosen by the system.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  std::uint16_t port() const { return port_; }
  // Accepts one connection (-1 after the time-out).
  int accept(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The server side of one connection.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  ~Peer();
  void send(const std::string& bytes);
  // Reads exactly n bytes, or what arrived before the time-out.
  std::string read_n(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Whether the client closed (recv gives 0) within the time-out.
  bool sees_eof(std::chrono::milliseconds timeout);
  void close();
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::size_t open_fd_count();
// A free TCP port on 127.0.0.1 (bound then released: another program may take it before
// it is used; prefer ClosedPort where a refused connection is wanted).
std::uint16_t free_port();

// Waits until the session's connection has taken everything the peer sent: the peer's
// send queue is empty (delivered and acknowledged) and nothing waits in the session's
// receive queue. The next send then arrives in a read of its own.
bool wait_taken(Peer& peer, TermSession& session, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whether process `pid` holds a TCP socket listening on 127.0.0.1 (or any address) `port`.
bool listening_on(int pid, std::uint16_t port);

}  // namespace calv::test
