// A real RDP server on 127.0.0.1 for the tests: FreeRDP's shadow server sharing a private
// Xvfb filled with one colour, with NLA against a SAM file written by winpr-hash for one
// user (kUser and kPassword unless the test names another). Stopped with the object.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/spawn.hpp"
#include "model/entry.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

namespace calv::testing {

inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool loopback_accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A port the system had free a moment ago.
inline std::uint16_t unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

class RdpShadow {
 public:
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "S3cret!pw";

  // `screen` is the shared display's size; `colour` fills it (xsetroot).
  RdpShadow(const std::string& dir, const std::string& screen, const std::string& colour,
            const std::string& user = kUser, const std::string& password = kPassword)
      : dir_(dir) {
    for (const char* p : {"freerdp-shadow-cli", "winpr-hash", "xsetroot"})
      if (!have_tool(p)) {
        missing_ = p;
        return;
      }
    xvfb_ = std::make_unique<TestXvfb>(screen);
    if (!xvfb_->started()) return;
    if (std::system(("DISPLAY=" + xvfb_->display() + " xsetroot -solid '" + colour + "'").c_str()) != 0) return;
    if (std::system(("winpr-hash -u '" + user + "' -p '" + password + "' -f sam > '" + dir + "/sam'").c_str()) != 0)
      return;
    // Another test may take the port between its choice and the server's bind: try again.
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) start(unused_port());
  }
  ~RdpShadow() { stop(); }

  const char* missing() const { return missing_; }
  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  // An RDP entry for this server, with its user and password.
  Entry entry(std::uint64_t id, std::string name) const {
    Entry e;
    e.id = id;
    e.kind = EntryKind::Rdp;
    e.name = std::move(name);
    e.host = "127.0.0.1";
    e.port = port_;
    e.username = kUser;
    e.password = SecretString(kPassword);
    return e;
  }
  const std::string& display() const { return xvfb_->display(); }

  // Stops the server (a session on it loses its peer).
  void stop() {
    if (child_.pid() <= 0) return;
    child_.kill(SIGTERM, true);
    wait_until([&] { return !running(); }, std::chrono::seconds(5));
    if (child_.pid() > 0) {
      child_.kill(SIGKILL, true);
      (void)child_.wait();
    }
  }

 private:
  bool running() {
    auto s = child_.try_wait();
    return child_.pid() > 0 && s && !s->has_value();
  }
  void start(std::uint16_t port) {
    stop();
    const std::string log = dir_ + "/shadow.log";
    UniqueFd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    SpawnOptions o;
    o.argv = {"freerdp-shadow-cli", "/port:" + std::to_string(port), "/bind-address:127.0.0.1", "/sec:nla",
              "/sam-file:" + dir_ + "/sam"};
    o.in = Stdio::null();
    o.out = Stdio::from_fd(out.get());
    o.err = Stdio::from_fd(out.get());
    o.env = {{"DISPLAY", xvfb_->display()}, {"HOME", dir_}};
    o.new_session = true;
    auto c = spawn(o);
    if (!c) return;
    child_ = std::move(*c);
    ready_ = wait_until([&] { return loopback_accepts(port) || !running(); }, std::chrono::seconds(30)) && running();
    if (ready_) port_ = port;
  }

  std::string dir_;
  const char* missing_ = nullptr;
  std::unique_ptr<TestXvfb> xvfb_;
  Child child_;
  bool ready_ = false;
  std::uint16_t port_ = 0;
};

}  // namespace calv::testing
