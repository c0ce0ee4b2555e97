/*
 * Plays the server side of the telnet tests with plain loopback sockets, and asks /proc and the
 * kernel's queue counters what a process or a connection still holds. An accepted descriptor
 * belongs to the caller, and a Peer closes the one it is given. Peer's reads poll with the time
 * left until a fixed deadline, so a trickle of bytes cannot prolong them.
 */
#include "telnet_util.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "session/telnet/telnet_session.hpp"

namespace calv::test {

LoopbackListener::LoopbackListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, so bind picks a free port and getsockname writes the real one back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd_, 8);
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() { ::close(fd_); }

int LoopbackListener::accept(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return -1;
  // An accepted socket does not inherit close-on-exec from the listener, so the flag is given
  // again.
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

Peer::~Peer() { close(); }

void Peer::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close, such as the destructor's, do nothing instead of closing a reused
  // descriptor number.
  fd_ = -1;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
// test program.
void Peer::send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

std::string Peer::read_n(std::size_t n, std::chrono::milliseconds timeout) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    // Never takes more than asked, so the bytes after the first n stay in the socket for the next
    // read_n.
    ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

bool Peer::sees_eof(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    // An error such as a reset counts as closed too; data that arrives first is thrown away.
    if (got <= 0) return true;
  }
}

std::size_t open_fd_count() {
  std::size_t n = 0;
  // The directory's own descriptor is counted at each call, so it cancels out when two counts are
  // compared.
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

std::uint16_t free_port() {
  LoopbackListener l;
  return l.port();
}

bool wait_taken(Peer& peer, TermSession& session, std::chrono::milliseconds timeout) {
  auto shared = telnet_shared(session);
  if (!shared) return false;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int unsent = -1, unread = -1;
    int sock = shared->socket.load();
    // The sender's queue is checked first: once it is empty, its bytes are in the session's queue
    // or already read. In the other order, bytes could arrive between the two checks and be
    // missed.
    if (sock >= 0 && ::ioctl(peer.fd(), SIOCOUTQ, &unsent) == 0 && unsent == 0 &&
        ::ioctl(sock, FIONREAD, &unread) == 0 && unread == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool listening_on(int pid, std::uint16_t port) {
  // Inodes of the sockets listening on the port (state 0A), then whether `pid` holds one.
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream f(table);
    std::string line;
    std::getline(f, line);  // header
    while (std::getline(f, line)) {
      std::istringstream in(line);
      std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
      in >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
      // The local address is in hex, as in 0100007F:1F90, where 1F90 gives port 8080. The address
      // part is not compared.
      auto colon = local.rfind(':');
      if (colon == std::string::npos || state != "0A") continue;
      if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.insert("socket:[" + inode + "]");
    }
  }
  if (inodes.empty()) return false;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    char target[64];
    ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    // readlink adds no terminator, so n gives the length; it returns -1 for the . and .. entries,
    // which skips them.
    if (n > 0 && inodes.count(std::string(target, static_cast<std::size_t>(n)))) found = true;
  }
  ::closedir(d);
  return found;
}

}  // namespace calv::test
