// Sessions and their layout: the open sessions in tab order, the last reachability answer
// of each entry, and the session full-screen mode with the window's own full-screen state
// it gives back. Panes, detached windows and file-transfer panels join with their work.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include "launch/session.hpp"

namespace calv {

// Last known answer of a reachability probe.
struct Reachability {
  enum class State : std::uint8_t { Testing, Reachable, Unreachable };
  State state = State::Testing;
  std::uint32_t millis = 0;  // with Reachable
  std::string message;       // with Unreachable
};

struct SessionsState {
  std::vector<std::unique_ptr<Session>> sessions;  // tab order
  std::uint64_t next_session_id = 1;               // never given twice in a run
  // Sessions shown in a window of their own: id -> whether an outside window was taken out
  // of its container.
  std::map<std::uint64_t, bool> detached;
  std::map<std::uint64_t, Reachability> reachability;  // entry id -> last answer
  bool session_fullscreen = false;
  bool fullscreen_bar_shown = false;
  bool fullscreen_forced = false;
  bool fullscreen_forced_saved = false;  // the window's own state before the forced one
  bool window_fullscreen = false;
};

}  // namespace calv
