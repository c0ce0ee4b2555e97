#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "session/term/term_size.hpp"
#include "term_util.hpp"

using namespace calv;
using namespace std::chrono_literals;

namespace {

long rss_kib() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct Started {
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::unique_ptr<TermSession> session;
};

Started start_bg(const std::string& cmd) {
  Started s;
  set_initial_term_size(80, 24);
  auto r = start_pty_terminal(cmd, {}, std::nullopt, 1, s.waker);
  EXPECT_TRUE(r.has_value());
  if (r) s.session = std::move(*r);
  return s;
}

}  // namespace

// `yes` produces far faster than any window draws. Each frame must feed at most its
// budget into the screen (plus the one 4 KiB slice that crossed it), the rest waiting in the
// bounded queue, so frames keep coming and memory stays flat.
TEST(TermDrain, YesForTenSecondsStaysWithinBudgetAndBoundedMemory) {
  auto waker = std::make_shared<Waker>();
  set_initial_term_size(120, 40);
  auto r = start_pty_terminal("exec yes", {}, std::nullopt, 1, waker);
  ASSERT_TRUE(r) << r.error();
  auto& s = **r;
  const auto start = std::chrono::steady_clock::now();
  std::size_t frames = 0, total = 0, max_bytes = 0, over = 0;
  std::chrono::nanoseconds max_time{0}, sum_time{0};
  long rss_early = -1, rss_peak = 0;
  while (std::chrono::steady_clock::now() - start < 10s) {
    waker->begin_frame(std::chrono::steady_clock::now());
    s.poll();
    const auto& st = s.last_poll();
    ++frames;
    total += st.bytes;
    max_bytes = std::max(max_bytes, st.bytes);
    max_time = std::max(max_time, st.time);
    sum_time += st.time;
    over += st.over_budget;
    ASSERT_LE(st.bytes, s.budget.bytes + 4096) << "frame " << frames;
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (rss_early < 0 && elapsed > 1s) rss_early = rss_kib();
    if (elapsed > 1s) rss_peak = std::max(rss_peak, rss_kib());
    std::this_thread::sleep_for(16ms);  // the rest of a 60 Hz frame
  }
  s.close();
  std::printf(
      "yes for 10 s: %zu frames, %.1f MiB drained (%.1f MiB/s), per frame max %zu bytes "
      "(budget %zu), drain time mean %.2f ms max %.2f ms (budget %lld ms), %zu frames over "
      "budget; RSS after 1 s %ld KiB, peak %ld KiB (+%ld KiB)\n",
      frames, total / 1048576.0, total / 1048576.0 / 10.0, max_bytes, s.budget.bytes,
      sum_time.count() / 1e6 / static_cast<double>(frames), max_time.count() / 1e6,
      static_cast<long long>(s.budget.time.count()), over, rss_early, rss_peak,
      rss_peak - rss_early);
  EXPECT_GT(total, 1u * 1024 * 1024);  // the drain did not stall
  // `yes` outran the drain, so the budget was reached; how often depends on how much
  // processor time `yes` gets, never asserted.
  EXPECT_GT(over, 0u);
  // Queue (64 x 16 KiB) plus screen and scrollback: a few MiB, not the 100s that an
  // unbounded queue would reach.
  EXPECT_LT(rss_peak - rss_early, 32 * 1024);
}

using calv::test::pump_until;

TEST(TermDrain, ExitEndsTheSessionEvenWhileABackgroundChildKeepsWriting) {
  // The shell leaves a `yes` that ignores the hang-up on the terminal: the queue never
  // empties, yet each poll returns and the session ends with the shell's code shortly
  // after its exit.
  char pidfile[] = "/tmp/calv_yes_pid_XXXXXX";
  int pfd = ::mkstemp(pidfile);
  ASSERT_GE(pfd, 0);
  ::close(pfd);
  auto s = start_bg(std::string("(trap '' HUP; exec yes) & echo $! > ") + pidfile + "; sleep 0.2; exit 4");
  ASSERT_TRUE(s.session);
  auto t0 = std::chrono::steady_clock::now();
  std::chrono::nanoseconds longest{0};
  bool ended = pump_until(*s.session, *s.waker, [&] {
    longest = std::max(longest, s.session->last_poll().time);
    return s.session->status().ended();
  }, 60s);
  auto elapsed = std::chrono::steady_clock::now() - t0;
  s.session->close();
  std::ifstream f(pidfile);
  int yes_pid = 0;
  f >> yes_pid;
  if (yes_pid > 0) ::kill(yes_pid, SIGKILL);
  ::unlink(pidfile);
  ASSERT_TRUE(ended);
  EXPECT_GT(yes_pid, 0);
  EXPECT_EQ(s.session->status().text, "Session terminée (code 4)");
  // Generous bounds (sanitizer builds are slow): what matters is that polls return.
  EXPECT_LT(elapsed, 30s);
  EXPECT_LT(longest, 10s);
}
