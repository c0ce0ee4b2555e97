// The askpass bridge inside the window process: a TCP listener on 127.0.0.1 to which the
// executable, started by ssh or sftp as their askpass program, relays each prompt. A request
// carries a 256-bit token that only our own children know; it reaches the interface as an
// AskpassRequest whose one-shot reply the connection thread waits on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/secret.hpp"
#include "base/waker.hpp"

namespace calv {

// The SFTP panel of session N asks with N plus this bit; session ids stay below it.
inline constexpr std::uint64_t kAskpassSftpBit = std::uint64_t{1} << 40;

struct AskpassRequest {
  std::uint64_t sid = 0;
  std::string prompt;
  // An empty optional, or a dropped sender, means "no answer".
  OneShotSender<std::optional<SecretString>> reply;
  // Set by cancel(), read by the connection once the reply came.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

  // The person refused to answer: no answer, and the asking program is stopped. ssh takes a
  // failed askpass for an empty answer and tries again (an empty password is one more
  // failed login on the server), so a refusal has to end it instead.
  void cancel() {
    if (cancelled) cancelled->store(true);
    (void)reply.send(std::nullopt);
  }
};

struct AskpassServerOptions {
  // The whole request line must arrive within this time. Our own helper writes it as soon as
  // it is connected, so only a client that holds a slot without asking waits this long.
  std::chrono::milliseconds read_timeout{1'000};
  std::size_t max_line = 65'536;
  // Connections served at once (each may wait long for a dialog). When all are taken, the
  // longest-waiting idle connection (nothing of a request ever came on it, nothing waits to
  // be read) is closed to make room; a connection in the middle of its request or carrying a
  // prompt is never closed. When no connection is idle, the new one is closed at once without
  // a reply (the helper then tries again).
  std::size_t max_connections = 32;
};

class AskpassServer {
 public:
  // Binds 127.0.0.1 port 0 and starts the accept thread; nullptr when the listener
  // cannot be made.
  static std::shared_ptr<AskpassServer> start(AskpassServerOptions options = {});
  ~AskpassServer();  // stops accepting (connections in progress finish on their own)
  AskpassServer(const AskpassServer&) = delete;
  AskpassServer& operator=(const AskpassServer&) = delete;

  std::uint16_t port() const;
  // 64 lowercase hexadecimal characters.
  const SecretString& token() const;

  // Every request that arrived since the last call, oldest first.
  std::vector<AskpassRequest> take_requests();
  void set_waker(std::shared_ptr<Waker> waker);
  std::shared_ptr<Waker> waker() const;
  // Connections currently being served (tests).
  std::size_t open_connections() const;

  struct State;

 private:
  AskpassServer() = default;
  std::shared_ptr<State> st_;
};

// ---- the process-wide server, created on first use and kept until exit ----

// Creates the server when needed and stores the repaint handle it wakes on each request.
void askpass_set_waker(std::shared_ptr<Waker> waker);
std::shared_ptr<Waker> askpass_waker();
// Requests that arrived since the last call; never creates the server.
std::vector<AskpassRequest> askpass_take_requests();
// Environment for an ssh or sftp child (empty when the server or our own path is missing).
std::vector<std::pair<std::string, std::string>> askpass_env(std::uint64_t sid);
// The process-wide server, or nullptr when it could not be created.
std::shared_ptr<AskpassServer> askpass_server();

// The same environment for a given server (tests, or a server of one's own).
std::vector<std::pair<std::string, std::string>> askpass_env_for(const AskpassServer& server,
                                                                 std::uint64_t sid);

}  // namespace calv
