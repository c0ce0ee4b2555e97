#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/waker.hpp"
#include "session/term/term_session.hpp"
#include "support/pump_session.hpp"

namespace calv::test {

bool screen_has(const TermSession& s, const std::string& text);
// Whether the process is gone (or only a zombie waiting for a reaper).
bool process_gone(int pid);
bool wait_process_gone(int pid, std::chrono::milliseconds timeout);

}  // namespace calv::test
