#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/waker.hpp"
#include "session/term/term_session.hpp"

namespace calv::test {

// Polls the session like the frame loop does until `done` holds or the time-out passes.
bool pump_until(TermSession& s, Waker& waker, const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
bool screen_has(const TermSession& s, const std::string& text);
// Whether the process is gone (or only a zombie waiting for a reaper).
bool process_gone(int pid);
bool wait_process_gone(int pid, std::chrono::milliseconds timeout);

}  // namespace calv::test
