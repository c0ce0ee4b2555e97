/*
 * Helpers that run a shell command on a pseudo-terminal, search its screen text, and poll /proc
 * until a process has ended.
 */
#include "term_util.hpp"

#include <gtest/gtest.h>


#include <fstream>
#include <sstream>
#include <thread>

namespace calv::test {

Started start(const std::string& cmd, unsigned cols, unsigned rows,
              std::vector<std::pair<std::string, std::string>> env) {
  Started s;
  auto r = start_pty_terminal(cmd, {cols, rows}, env, std::nullopt, 1, s.waker);
  // A failed start is recorded but does not stop the test: session stays null, so check it before
  // use.
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  if (r) s.session = std::move(*r);
  return s;
}

bool screen_has(const TermSession& s, const std::string& text) {
  std::string all;
  all = s.screen().screen_text();
  return all.find(text) != std::string::npos;
}

bool process_gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may itself contain ')', so the last one counts: in "42 (a) b) Z 1" the
  // state is two characters after it.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool wait_process_gone(int pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (process_gone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, so even a zero timeout checks once.
  return process_gone(pid);
}

}  // namespace calv::test
