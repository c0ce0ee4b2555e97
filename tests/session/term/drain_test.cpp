// Floods of output through real pseudo-terminal sessions: what must hold on any machine,
// fast or slow, idle or loaded. Each frame keeps to its byte cap, the drain never stalls,
// memory stays bounded, nothing is lost or reordered, and a child's last output reaches
// the screen before the session ends. The figures (throughput, time per frame) are printed
// for the reader; the benchmark bench/term_cat measures them properly.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "term_util.hpp"

using namespace calv;
using namespace std::chrono_literals;
using calv::test::pump_until;
using calv::test::RecordingSink;
using calv::test::start;

namespace {

long rss_kib() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Checks, chunk by chunk, that the output is `unit` repeated with nothing lost or doubled.
struct RepeatCheckSink : TermOutputSink {
  std::string unit;
  std::size_t* total;
  bool* intact;
  RepeatCheckSink(std::string u, std::size_t* t, bool* ok) : unit(std::move(u)), total(t), intact(ok) {}
  void write(std::string_view b) override {
    for (char c : b) {
      if (c != unit[*total % unit.size()]) *intact = false;
      ++*total;
    }
  }
  void close() override {}
};

}  // namespace

// `yes` produces far faster than any window draws. Each frame feeds at most its byte cap
// (plus the one slice that crossed it), the rest waiting in the queue bounded by bytes, so
// frames keep coming and memory stays flat. Whether a frame also stops on its time budget
// depends on the machine; that rule is checked with a clock of the test's own in poll_test.
TEST(TermDrain, YesForTenSecondsKeepsFramesBoundedAndMemoryFlat) {
  const long rss_before = rss_kib();
  auto s = start("exec yes", 120, 40);
  ASSERT_TRUE(s.session);
  auto& session = *s.session;
  std::size_t checked = 0;
  bool intact = true;
  session.add_sink(std::make_unique<RepeatCheckSink>("y\r\n", &checked, &intact));
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t frames = 0, total = 0, max_bytes = 0, over = 0, over_without_frame = 0;
  std::chrono::nanoseconds max_time{0}, sum_time{0};
  long rss_peak = 0;
  auto next = t0;
  while (std::chrono::steady_clock::now() - t0 < 10s) {
    s.waker->begin_frame(std::chrono::steady_clock::now());
    session.poll();
    const auto& st = session.last_poll();
    ++frames;
    total += st.bytes;
    max_bytes = std::max(max_bytes, st.bytes);
    max_time = std::max(max_time, st.time);
    sum_time += st.time;
    if (st.over_budget) {
      ++over;
      // Output was left over: the next frame must be asked for at once.
      auto d = s.waker->deadline();
      if (!d || *d > std::chrono::steady_clock::now()) ++over_without_frame;
    }
    ASSERT_LE(st.bytes, session.budget.bytes + 4096) << "frame " << frames;
    ASSERT_FALSE(session.status().ended()) << session.status().text;
    rss_peak = std::max(rss_peak, rss_kib());
    // The rest of a 60 Hz frame.
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
    if (std::chrono::steady_clock::now() > next) next = std::chrono::steady_clock::now();
  }
  session.close();
  std::printf(
      "yes for 10 s: %zu frames, %.1f MiB drained (%.1f MiB/s), per frame max %zu bytes (cap %zu), "
      "drain time mean %.2f ms max %.2f ms (budget %lld ms), %zu frames stopped on the budget; "
      "RSS before %ld KiB, peak %ld KiB (+%ld KiB)\n",
      frames, total / 1048576.0, total / 1048576.0 / 10.0, max_bytes, session.budget.bytes,
      sum_time.count() / 1e6 / static_cast<double>(frames), max_time.count() / 1e6,
      static_cast<long long>(session.budget.time.count()), over, rss_before, rss_peak,
      rss_peak - rss_before);
  EXPECT_GT(total, 1u * 1024 * 1024) << "the drain stalled";
  EXPECT_EQ(checked, total);
  EXPECT_TRUE(intact) << "output lost, doubled or reordered";
  EXPECT_EQ(over_without_frame, 0u);
  // The queue (4 MiB), the reader's chunk, the screen with its 5,000 rows of scrollback:
  // some tens of MiB at most, where an unbounded queue grows by the producer's whole
  // output (hundreds of MiB in ten seconds). The address sanitizer keeps freed memory
  // aside for a while (up to 256 MiB), which the resident size then counts.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(rss_peak - rss_before, 64 * 1024);
#endif
}

// The child's whole output reaches the log, and its tail the screen, before the session
// ends, however the machine schedules the reader against the frames.
TEST(TermDrain, EveryLineOfSeqIsFedBeforeTheEnd) {
  auto s = start("seq 1 200000", 80, 24);
  ASSERT_TRUE(s.session);
  auto& session = *s.session;
  std::string logged;
  int closes = 0;
  session.add_sink(std::make_unique<RecordingSink>(&logged, &closes));
  ASSERT_TRUE(pump_until(session, *s.waker, [&] { return session.status().ended(); }, 120s));
  EXPECT_TRUE(session.status().text == "Session terminée") << session.status().text;
  EXPECT_EQ(closes, 1);

  // Everything the screen was fed, in order.
  std::string expected;
  for (int i = 1; i <= 200000; ++i) expected += std::to_string(i) + "\r\n";
  ASSERT_EQ(logged.size(), expected.size());
  EXPECT_TRUE(logged == expected);

  // Scrollback and screen hold the last lines, consecutive, ending with the last number.
  const VtScreen& screen = session.screen();
  std::string text = screen.selection_text({0, 0}, {screen.absolute_row_count() - 1, screen.cols - 1});
  std::vector<long> numbers;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) numbers.push_back(std::stol(line));
  }
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), 200000);
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "a line is missing before " << numbers[i];
  }
  // The scrollback is full, and the grid holds the rest but for the cursor's empty row.
  EXPECT_EQ(numbers.size(), std::size_t{screen.scrollback_limit} + screen.rows - 1);
  std::printf("seq 1 200000: %zu bytes logged in order; scrollback and screen hold %zu lines, %ld..%ld\n",
              logged.size(), numbers.size(), numbers.front(), numbers.back());
}

TEST(TermDrain, ExitEndsTheSessionEvenWhileABackgroundChildKeepsWriting) {
  // The shell leaves a `yes` that ignores the hang-up on the terminal: the queue never
  // empties, yet each poll returns and the session ends with the shell's code after its
  // exit.
  char pidfile[] = "/tmp/calv_yes_pid_XXXXXX";
  int pfd = ::mkstemp(pidfile);
  ASSERT_GE(pfd, 0);
  ::close(pfd);
  auto s = start(std::string("(trap '' HUP; exec yes) & echo $! > ") + pidfile + "; sleep 0.2; exit 4");
  ASSERT_TRUE(s.session);
  std::size_t max_bytes = 0;
  bool ended = pump_until(*s.session, *s.waker, [&] {
    max_bytes = std::max(max_bytes, s.session->last_poll().bytes);
    return s.session->status().ended();
  }, 60s);
  s.session->close();
  std::ifstream f(pidfile);
  int yes_pid = 0;
  f >> yes_pid;
  if (yes_pid > 0) ::kill(yes_pid, SIGKILL);
  ::unlink(pidfile);
  ASSERT_TRUE(ended);
  EXPECT_GT(yes_pid, 0);
  EXPECT_EQ(s.session->status().text, "Session terminée (code 4)");
  // The end did not come from one frame swallowing everything.
  EXPECT_LE(max_bytes, s.session->budget.bytes + 4096);
}
