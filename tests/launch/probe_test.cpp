// Probes against real listeners on the loopback: accepting, refusing, a full backlog for the
// time-out; and the pool's bound on probes in flight.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/fd.hpp"
#include "launch/probe.hpp"
#include "support/closed_port.hpp"

namespace calv {
namespace {

using namespace std::chrono_literals;

// A TCP listener on 127.0.0.1 with the given backlog; nothing is ever accepted.
struct Listener {
  UniqueFd fd;
  // In host byte order, as tcp_probe takes it.
  std::uint16_t port = 0;
  // The port is left at 0 in the bind so that the kernel picks a free one, read back with
  // getsockname. The kernel completes connections for a listening socket by itself, so a probe
  // succeeds although nobody calls accept. The checks are EXPECTs because a constructor can't use
  // ASSERT.
  explicit Listener(int backlog = 16) {
    fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd.get(), backlog), 0);
    EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = ntohs(a.sin_port);
  }
};

// Fills the accept queue of a listener of backlog 0 so that later connection attempts get no
// answer at all; the connections are kept open while the object lives.
struct FullBacklog {
  Listener l{0};
  std::vector<UniqueFd> held;
  // How many connections a backlog of 0 still lets in is up to the kernel, so the queue is filled
  // by trying: each attempt gets 300 ms to be answered, and the first one that isn't ends the
  // loop.
  FullBacklog() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(l.port);
    for (int i = 0; i < 16; ++i) {
      // Non-blocking, so that connect returns at once and poll sets the limit on the wait.
      UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
      pollfd p{c.get(), POLLOUT, 0};
      const bool answered = ::poll(&p, 1, 300) == 1;
      // Kept before the test of `answered`, so the attempt still waiting stays open too.
      held.push_back(std::move(c));
      if (!answered) return;  // this one waits unanswered: the queue is full
    }
  }
};

TEST(TcpProbe, RealListenersGiveTheExactTexts) {
  Listener open;
  auto ok = tcp_probe("127.0.0.1", open.port, 2000);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_LT(*ok, 2000u);
  // "localhost" may also resolve to ::1, where this IPv4 listener doesn't answer; the probe then
  // has to go on to 127.0.0.1.
  auto ok6 = tcp_probe("localhost", open.port, 2000);
  EXPECT_TRUE(ok6.has_value()) << ok6.error();

  calv::test::ClosedPort closed;
  const auto start = std::chrono::steady_clock::now();
  // The time-out of 30 s lies well above the 20 s allowed below, so a refusal that was waited out
  // would be noticed.
  auto refused = tcp_probe("127.0.0.1", closed.port(), 30000);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Connection refused (os error 111)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "refused well before the time-out";

  FullBacklog full;
  auto timed_out = tcp_probe("127.0.0.1", full.l.port, 0);
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error(), "connection timed out");

  // The .invalid domain is reserved and never resolves. The middle of the message comes from the
  // system's resolver and varies, so just its two ends are compared.
  auto unknown = tcp_probe("nom-qui-n-existe-pas.invalid", 80, 1000);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().starts_with("nom introuvable (failed to lookup address information: "))
      << unknown.error();
  EXPECT_TRUE(unknown.error().ends_with(")"));
}

TEST(TcpProbe, TimeOutNeverUnderFiftyMilliseconds) {
  // 10 is raised to 50, while 51 stays as it is: the value is a floor and not a rounding step.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 50}, {10, 50}, {50, 50}, {51, 51}, {30000, 30000}};
  for (auto [given, used] : cases) EXPECT_EQ(effective_probe_timeout(given), used) << given;
  // A full backlog with a time-out of 0 still waits the 50 ms floor.
  FullBacklog full;
  // The clock starts after the backlog is full, since filling it may itself take 300 ms and would
  // hide a probe that returned too soon.
  const auto start = std::chrono::steady_clock::now();
  auto r = tcp_probe("127.0.0.1", full.l.port, 0);
  EXPECT_FALSE(r.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(ProbePool, AHundredJobsNeverMoreThanTwentyFourInFlight) {
  // Guards in_flight, most and open_gate, which the workers and the test share.
  std::mutex mu;
  std::condition_variable cv;
  int in_flight = 0, most = 0;
  bool open_gate = false;
  // Each probe counts itself in, wakes the test and then holds its worker at the gate. Probes
  // therefore pile up until no worker is free, and `most` records the true limit.
  auto probe = [&](const ProbeJob& job) -> Result<std::uint64_t> {
    std::unique_lock lock(mu);
    most = std::max(most, ++in_flight);
    cv.notify_all();
    cv.wait(lock, [&] { return open_gate; });
    --in_flight;
    return job.entry_id * 2;
  };
  auto results = Channel<ProbeResult>::unbounded();
  auto waker = std::make_shared<Waker>();
  Sender<ProbeJob> jobs = start_probe_workers(kProbeWorkers, results.tx, waker, probe);
  // Sending succeeds for all 100 although the gate is closed: the jobs beyond the workers wait in
  // the queue.
  for (std::uint64_t id = 1; id <= 100; ++id) ASSERT_TRUE(jobs.send(ProbeJob{"h", id, 1, 100}));
  {
    // With the gate closed no probe can finish, so the count climbs to 24 and stays there for the
    // wait to see.
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return in_flight == 24; }));
  }
  {
    std::lock_guard lock(mu);
    // Set under the mutex, so that a probe between its test of the gate and its sleep can't miss
    // the wake-up.
    open_gate = true;
  }
  cv.notify_all();
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 100; ++i) {
    auto r = results.rx.recv_timeout(60s);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->outcome.has_value());
    // Results may come in any order; the doubled id shows that each outcome went out with its own
    // job.
    EXPECT_EQ(*r->outcome, r->entry_id * 2);
    EXPECT_TRUE(seen.insert(r->entry_id).second) << "one result per job";
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(most, 24) << "never more in flight than workers, over the whole run";
  // Every worker ends once the job queue closes: the result channel loses its senders.
  results.tx = Sender<ProbeResult>();
  jobs = Sender<ProbeJob>();
  // The test has let go of its own result sender and of the job queue. A worker still alive would
  // keep the channel open, and the wait would run out without giving Disconnected.
  auto end = results.rx.recv_timeout(60s);
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(end.error(), RecvError::Disconnected);
}

TEST(ProbePool, ZeroWorkersStartsOne) {
  std::atomic<int> in_flight{0}, most{0};
  auto probe = [&](const ProbeJob& job) -> Result<std::uint64_t> {
    int now = ++in_flight;
    int m = most.load();
    // A failed exchange reloads `m`, so the loop stops once another probe has stored a value at
    // least as high.
    while (now > m && !most.compare_exchange_weak(m, now)) {
    }
    // Holds the probe long enough for a second worker, if there were one, to overlap and raise
    // `most` to 2.
    std::this_thread::sleep_for(5ms);
    --in_flight;
    return job.entry_id;
  };
  auto results = Channel<ProbeResult>::unbounded();
  // No waker is given either: the results must still arrive without one.
  Sender<ProbeJob> jobs = start_probe_workers(0, results.tx, nullptr, probe);
  for (std::uint64_t id = 1; id <= 10; ++id) ASSERT_TRUE(jobs.send(ProbeJob{"h", id, 1, 100}));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(results.rx.recv_timeout(60s).has_value());
  EXPECT_EQ(most.load(), 1);
}

TEST(ProbePool, RealProbesComeBackWithTheirIds) {
  Listener open;
  calv::test::ClosedPort closed;
  auto results = Channel<ProbeResult>::unbounded();
  auto waker = std::make_shared<Waker>();
  // Without a probe argument the workers run the real one.
  Sender<ProbeJob> jobs = start_probe_workers(kProbeWorkers, results.tx, waker);
  ASSERT_TRUE(jobs.send(ProbeJob{"127.0.0.1", 1, open.port, 2000}));
  ASSERT_TRUE(jobs.send(ProbeJob{"127.0.0.1", 2, closed.port(), 2000}));
  // Keyed by id, since the refusal may come back before the success.
  std::map<std::uint64_t, Result<std::uint64_t>> got;
  for (int i = 0; i < 2; ++i) {
    auto r = results.rx.recv_timeout(60s);
    ASSERT_TRUE(r.has_value());
    got.emplace(r->entry_id, r->outcome);
  }
  EXPECT_TRUE(got.at(1).has_value());
  ASSERT_FALSE(got.at(2).has_value());
  EXPECT_EQ(got.at(2).error(), "Connection refused (os error 111)");
  EXPECT_TRUE(waker->deadline().has_value()) << "each result asks for a frame";
}

}  // namespace
}  // namespace calv
