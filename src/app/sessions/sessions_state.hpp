// Sessions and their layout. What is here now: the last reachability answer of each entry,
// and the session full-screen mode with the window's own full-screen state it gives back.
// The open sessions, panes, detached windows and file-transfer panels join with session
// launching.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace calv {

// Last known answer of a reachability probe.
struct Reachability {
  enum class State : std::uint8_t { Testing, Reachable, Unreachable };
  State state = State::Testing;
  std::uint32_t millis = 0;  // with Reachable
  std::string message;       // with Unreachable
};

struct SessionsState {
  std::map<std::uint64_t, Reachability> reachability;  // entry id -> last answer
  bool session_fullscreen = false;
  bool fullscreen_bar_shown = false;
  bool fullscreen_forced = false;
  bool fullscreen_forced_saved = false;  // the window's own state before the forced one
  bool window_fullscreen = false;
};

}  // namespace calv
