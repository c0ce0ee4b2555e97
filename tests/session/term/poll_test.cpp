// The per-frame poll against a scripted transport: status changes, the budget, the end
// after the child's exit, replies and dropped input.
#include <gtest/gtest.h>

#include "session/term/term_session.hpp"

using namespace calv;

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
  Rig() {
    session = std::make_unique<TermSession>(std::make_unique<FakeTransport>(&sent, &exit_code),
                                            std::move(ch.rx), 80, 24, waker, system_clock());
  }
  void push(TermEvent e) { ASSERT_TRUE(ch.tx.send(std::move(e))); }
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

  Rig q;
  q.push(TermEvent::data("x"));
  q.push(TermEvent::ended(""));
  q.session->poll();
  EXPECT_EQ(q.session->status().text, "Session terminée");
}

TEST(TermPoll, BudgetLeavesTheRestQueuedAndAsksForAFrame) {
  Rig r;
  auto& s = *r.session;
  s.budget.bytes = 100 * 1024;
  s.budget.time = std::chrono::hours(1);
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

TEST(TermPoll, ChildExitDrainsEverythingBeforeEnding) {
  Rig r;
  auto& s = *r.session;
  s.budget.bytes = 4096;
  struct Sink : TermOutputSink {
    std::size_t* n;
    int* closed;
    Sink(std::size_t* a, int* b) : n(a), closed(b) {}
    void write(std::string_view b) override { *n += b.size(); }
    void close() override { ++*closed; }
  };
  std::size_t logged = 0;
  int closed = 0;
  s.add_sink(std::make_unique<Sink>(&logged, &closed));
  for (int i = 0; i < 50; ++i) r.push(TermEvent::data(std::string(16384, 'b')));
  s.poll();
  EXPECT_LT(logged, 50u * 16384);
  EXPECT_FALSE(s.status().ended());
  r.exit_code = 3;
  s.poll();  // the exit is seen: the whole queue goes through now
  EXPECT_EQ(logged, 50u * 16384);
  EXPECT_FALSE(s.status().ended());  // the reader may still deliver more
  EXPECT_EQ(closed, 0);
  r.push(TermEvent::data("tail"));
  r.push(TermEvent::ended(""));
  { auto drop = std::move(r.ch.tx); }
  s.poll();
  EXPECT_EQ(logged, 50u * 16384 + 4);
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
  r.push(TermEvent::ended(""));
  s.poll();
  EXPECT_EQ(s.status().text, "Session fermée");
}
