// The window's end of the AI control channel: a TCP server on 127.0.0.1 through which a
// local program holding the token sends commands, one JSON line each, and gets one reply
// line each. It refuses everything while AI control is off, asks the window once per
// connection whether the calling program may drive it, and hands every accepted command to
// the interface thread as an AiRequest with a deadline for the answer. The window answers;
// the server never touches the data or the interface.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/caller_id.hpp"
#include "ai/control_line.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"

namespace calv {

// One command passed from a connection to the interface thread. The window sends at most
// one value on `reply`; dropping it unanswered counts as no answer.
struct AiRequest {
  std::string cmd;
  AiJson args;  // null when the request had none
  OneShotSender<AiJson> reply;
};

// The server's texts.
inline constexpr std::string_view kControlDisabled =
    "Le pilotage par IA est désactivé dans l'application (bouton « Pilotage IA »).";
inline constexpr std::string_view kControlTokenRefused = "Jeton refusé";
inline constexpr std::string_view kControlCallerRefused =
    "Pilotage refusé par la personne devant l'application (ou pas de réponse).";
inline constexpr std::string_view kControlNoAnswer = "L'application n'a pas répondu à temps (fenêtre réduite ?)";

struct ControlServerOptions {
  std::size_t max_line = 1'000'000;  // bytes of a request line, its line end not counted
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(600)};   // between two lines
  std::chrono::milliseconds hello_timeout{std::chrono::seconds(300)};  // the person's decision
  std::chrono::milliseconds reply_timeout{std::chrono::seconds(30)};   // a command's answer
  // Measures the hello and reply deadlines.
  const Clock* clock = &system_clock();
  // Wakes the window so that it takes the requests (called after every request passed on).
  std::function<void()> repaint;
  // Who is calling; identify_caller by default (tests replace it).
  std::function<CallerId(int fd)> identify;
};

class ControlServer {
 public:
  // Binds 127.0.0.1 on a port the system chooses, makes the token and starts accepting.
  // The error is the system's text.
  static Result<std::shared_ptr<ControlServer>> start(ControlServerOptions options = {});
  // Stops accepting; open connections end at their next line.
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  std::uint16_t port() const;
  const std::string& token() const;
  // Requests are served only while enabled (true from the start); switching returns the
  // previous value.
  bool set_enabled(bool on);
  bool enabled() const;
  // The requests waiting for the window, in arrival order, without blocking.
  std::vector<AiRequest> take_requests();

  struct State;

 private:
  ControlServer() = default;
  std::shared_ptr<State> st_;
};

}  // namespace calv
