#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/waker.hpp"
#include "session/term/term_session.hpp"
#include "support/pump_session.hpp"

namespace calv::test {

// A shell command on a new pseudo-terminal session of the given size.
struct Started {
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::unique_ptr<TermSession> session;
};
Started start(const std::string& cmd, unsigned cols = 80, unsigned rows = 24,
              std::vector<std::pair<std::string, std::string>> env = {});

bool screen_has(const TermSession& s, const std::string& text);

// Records what a text log would receive, and how often it was closed.
struct RecordingSink : TermOutputSink {
  std::string* out;
  int* closes;
  RecordingSink(std::string* o, int* c) : out(o), closes(c) {}
  void write(std::string_view b) override { out->append(b); }
  void close() override { ++*closes; }
};
// Whether the process is gone (or only a zombie waiting for a reaper).
bool process_gone(int pid);
bool wait_process_gone(int pid, std::chrono::milliseconds timeout);

}  // namespace calv::test
