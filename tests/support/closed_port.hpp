// A loopback port that refuses connections, or takes them and never answers, for tests of
// connection failures.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace calv::test {

// A port on 127.0.0.1 that refuses connections for as long as this object lives: bound and
// never listening, so no other program or parallel test can take it meanwhile (a port that
// was bound and released can be).
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~ClosedPort() { ::close(fd_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port() const { return port_; }
  // From now on the port takes connections into its queue and never answers them: a
  // server that does not respond.
  bool listen_silently() { return ::listen(fd_, 8) == 0; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace calv::test
