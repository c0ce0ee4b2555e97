// The per-frame poll against a scripted transport: status changes, the time and byte
// budgets, the end after the child's exit, replies and dropped input.
#include <gtest/gtest.h>

#include "session/term/term_session.hpp"
#include "term_util.hpp"

using namespace calv;
using calv::test::RecordingSink;

namespace {

struct FakeTransport : TermTransport {
  std::vector<std::string>* sent;
  std::optional<int>* exit_code;
  FakeTransport(std::vector<std::string>* s, std::optional<int>* e) : sent(s), exit_code(e) {}
  void send(std::string bytes) override { sent->push_back(std::move(bytes)); }
  void resize(unsigned, unsigned) override {}
  void close() override {}
  std::optional<int> try_wait() override { return *exit_code; }
  bool has_child() const override { return true; }
};

struct Rig {
  std::vector<std::string> sent;
  std::optional<int> exit_code;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  Channel<TermEvent> ch = Channel<TermEvent>::unbounded();
  std::unique_ptr<TermSession> session;
  explicit Rig(const Clock& clock = system_clock()) {
    session = std::make_unique<TermSession>(std::make_unique<FakeTransport>(&sent, &exit_code),
                                            std::move(ch.rx), 80, 24, waker, clock);
  }
  void push(TermEvent e) { ASSERT_TRUE(ch.tx.send(std::move(e))); }
};

// A clock that moves on by `step` each time it is read.
struct StepClock : Clock {
  explicit StepClock(std::chrono::milliseconds s) : step(s) {}
  Mono now_mono() const override { return t += step; }
  std::int64_t now_unix() const override { return 1'700'000'000; }
  std::int32_t local_offset(std::int64_t) const override { return 0; }
  // Every look at the time moves it on, so waiting is looking until the due time.
  void sleep_until(Mono due, const std::atomic<bool>& cancel) const override {
    while (!cancel.load() && now_mono() < due) {
    }
  }
  std::chrono::milliseconds step;
  mutable Mono t{std::chrono::hours(1)};
};

}  // namespace

TEST(TermPoll, StatusFollowsEventsAndStaysEnded) {
  Rig r;
  auto& s = *r.session;
  EXPECT_EQ(s.status().label(), "Démarrage…");
  r.push(TermEvent::status("Connexion à h:23…"));
  s.poll();
  EXPECT_EQ(s.status().label(), "Connexion à h:23…");
  r.push(TermEvent::status(""));
  s.poll();
  EXPECT_EQ(s.status().label(), "Active");
  r.push(TermEvent::ended("Connexion fermée par l'hôte distant"));
  r.push(TermEvent::data("late"));
  r.push(TermEvent::ended("other"));
  s.poll();
  EXPECT_EQ(s.status().text, "Connexion fermée par l'hôte distant");
  EXPECT_TRUE(s.status().ended());
  s.send_bytes("dropped");
  EXPECT_TRUE(r.sent.empty());

  // The reader's end without a text: the child's exit code, when it can be collected within
  // a short while, gives the text; otherwise "Session terminée".
  FakeClock clock;
  Rig q(clock);
  q.push(TermEvent::data("x"));
  q.push(TermEvent::ended(""));
  q.session->poll();
  EXPECT_FALSE(q.session->status().ended());
  clock.advance(std::chrono::milliseconds(100));
  q.session->poll();
  EXPECT_EQ(q.session->status().text, "Session terminée");

  Rig c(clock);
  c.push(TermEvent::ended(""));
  c.session->poll();
  EXPECT_FALSE(c.session->status().ended());
  c.exit_code = 2;  // collected a moment after the reader's end
  c.session->poll();
  EXPECT_EQ(c.session->status().text, "Session terminée (code 2)");
}

TEST(TermPoll, ByteCapLeavesTheRestQueuedAndAsksForAFrame) {
  // The session's clock stands still: the byte cap alone bounds each frame.
  FakeClock clock;
  Rig r(clock);
  auto& s = *r.session;
  s.budget.bytes = 100 * 1024;
  for (int i = 0; i < 10; ++i) r.push(TermEvent::data(std::string(64 * 1024, 'a')));
  std::size_t total = 0;
  int frames = 0;
  while (total < 640 * 1024) {
    r.waker->begin_frame(std::chrono::steady_clock::now() + std::chrono::hours(1));
    s.poll();
    ++frames;
    ASSERT_LE(s.last_poll().bytes, 100u * 1024 + 4096);
    total += s.last_poll().bytes;
    if (total < 640 * 1024) {
      EXPECT_TRUE(s.last_poll().over_budget);
      EXPECT_TRUE(r.waker->deadline().has_value());  // an immediate repaint was asked for
    }
    ASSERT_LT(frames, 20);
  }
  EXPECT_EQ(total, 640u * 1024);
  EXPECT_GE(frames, 6);
}

// Numbered lines, so that a lost, repeated or reordered piece shows.
std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + "\r\n";
  return s;
}

TEST(TermPoll, TimeBudgetIsMeasuredWithTheSessionsClock) {
  // Each reading of this clock moves it on by 1 ms: a frame's drain must stop once 8 ms of
  // it have passed, however fast or slow the machine feeds the screen.
  StepClock clock(std::chrono::milliseconds(1));
  Rig r(clock);
  auto& s = *r.session;
  std::string logged;
  int closed = 0;
  s.add_sink(std::make_unique<RecordingSink>(&logged, &closed));
  const std::string all = numbered(1, 40000);
  for (std::size_t off = 0; off < all.size(); off += 16384) r.push(TermEvent::data(all.substr(off, 16384)));
  int frames = 0;
  while (logged.size() < all.size()) {
    r.waker->begin_frame(std::chrono::steady_clock::now() + std::chrono::hours(1));
    s.poll();
    ++frames;
    ASSERT_LE(s.last_poll().time, s.budget.time + 2 * clock.step) << "frame " << frames;
    ASSERT_GT(s.last_poll().bytes, 0u) << "the drain stalled at frame " << frames;
    if (logged.size() < all.size()) {
      EXPECT_TRUE(s.last_poll().over_budget);
      EXPECT_TRUE(r.waker->deadline().has_value());  // an immediate repaint was asked for
    }
    ASSERT_LT(frames, 1000);
  }
  EXPECT_TRUE(logged == all);
  EXPECT_GT(frames, 1);
  EXPECT_FALSE(s.status().ended());
}

TEST(TermPoll, ChildExitDrainsEverythingBeforeEnding) {
  // A clock that stands still: only the byte budget splits the work between frames (on the
  // real clock a loaded machine could spend the time budget before the first byte).
  FakeClock clock;
  Rig r(clock);
  auto& s = *r.session;
  s.budget.bytes = 4096;
  std::string logged;
  int closed = 0;
  s.add_sink(std::make_unique<RecordingSink>(&logged, &closed));
  const std::string all = numbered(1, 100000);
  for (std::size_t off = 0; off < all.size(); off += 16384) r.push(TermEvent::data(all.substr(off, 16384)));
  s.poll();
  EXPECT_LT(logged.size(), all.size());
  EXPECT_FALSE(s.status().ended());
  // The exit is seen while most of the output still waits: each frame keeps to its budget,
  // and the session stays open until all of it went through.
  r.exit_code = 3;
  int frames = 0;
  while (logged.size() < all.size()) {
    s.poll();
    ++frames;
    ASSERT_LE(s.last_poll().bytes, 4096u + 4096u);
    ASSERT_FALSE(s.status().ended()) << "ended with " << all.size() - logged.size() << " bytes left";
    ASSERT_LT(frames, 10000);
  }
  EXPECT_TRUE(logged == all);
  EXPECT_EQ(closed, 0);
  // The reader's last chunk and its end still arrive after the exit.
  r.push(TermEvent::data("tail"));
  r.push(TermEvent::ended(""));
  { auto drop = std::move(r.ch.tx); }
  s.poll();
  EXPECT_EQ(logged.size(), all.size() + 4);
  EXPECT_EQ(s.status().text, "Session terminée (code 3)");
  EXPECT_EQ(closed, 1);
}

TEST(TermPoll, RepliesGoBackAndCloseSaysSessionFermee) {
  Rig r;
  auto& s = *r.session;
  r.push(TermEvent::data("ab\x1b[6n"));
  s.poll();
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0], "\x1b[1;3R");
  s.close();
  EXPECT_EQ(s.status().text, "Session fermée");
  (void)r.ch.tx.send(TermEvent::ended(""));  // nothing reads a closed session's events
  s.poll();
  EXPECT_EQ(s.status().text, "Session fermée");
}
