/*
 * Checks how values, failures and wake requests pass between threads. The channel and one-shot
 * tests send from one end, read from the other, then drop an end to see that the other is told and
 * that a blocked call returns. An end is dropped by moving it into a short block or by assigning
 * an empty one over it. The waker tests count calls of an installed function while a fake clock
 * moves the deadlines, so they need no real delay. Real sleeps elsewhere give another thread time
 * to block, and the time limits are wide to tolerate a slow machine.
 */
#include "base/channel.hpp"
#include "base/waker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using calv::Channel;
using calv::OneShot;
using calv::RecvError;
using calv::SendError;

TEST(Channel, DeliversInOrderThenReportsDisconnectOnceDrained) {
  auto ch = Channel<int>::unbounded();
  auto rx = std::move(ch.rx);
  {
    // Both senders live in this block, and the one in `ch` has been moved from, so the closing
    // brace drops the last sender with 3 and 4 still queued.
    auto tx = std::move(ch.tx);
    auto tx2 = tx;  // a copy is one more sender
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx2.send(2));
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_EQ(rx.try_recv().value(), 2);
    EXPECT_FALSE(rx.is_disconnected());
    // Empty means a value may still come, because senders exist. Disconnected is reported once
    // none exist and the queue is drained.
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    ASSERT_TRUE(tx2.send(3));
    ASSERT_TRUE(tx2.send(4));
  }
  // Every sender is gone, but what was sent is still there to read.
  EXPECT_EQ(rx.try_recv().value(), 3);
  EXPECT_EQ(rx.recv().value(), 4);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
  EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
  EXPECT_TRUE(rx.is_disconnected());
}

// A unique_ptr cannot be copied, so the sender gets its value back after a failure only if the
// error carries it.
TEST(Channel, SendFailsAndReturnsValueWhenReceiverGone) {
  auto ch = Channel<std::unique_ptr<int>>::unbounded();
  ASSERT_TRUE(ch.tx.send(std::make_unique<int>(1)));
  EXPECT_FALSE(ch.tx.receiver_gone());
  { auto rx = std::move(ch.rx); }
  EXPECT_TRUE(ch.tx.receiver_gone());
  auto r = ch.tx.send(std::make_unique<int>(7));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error, SendError::Disconnected);
  ASSERT_TRUE(r.error().value);
  EXPECT_EQ(*r.error().value, 7);
}

TEST(Channel, RecvTimeoutWaitsThenTimesOutOrWakesOnLastSenderDrop) {
  auto ch = Channel<int>::unbounded();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ch.rx.recv_timeout(30ms).error(), RecvError::Timeout);
  // The limit is 5 ms below the 30 ms asked for, to allow for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 25ms);

  // A waiter blocked for a long time wakes as soon as the last sender is dropped.
  std::thread dropper([tx = std::move(ch.tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    // Assigning an empty sender drops the captured one here, at a known moment, rather than when
    // the thread's function object is destroyed.
    tx = calv::Sender<int>();
  });
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ch.rx.recv_timeout(10s).error(), RecvError::Disconnected);
  // The drop comes after about 20 ms and the timeout after 10 s, so 5 s tells a wake from a wait
  // that ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  dropper.join();
}

TEST(Channel, BoundedBlocksSenderUntilRoomAndReleasesItWhenReceiverDrops) {
  auto ch = Channel<int>::bounded(2);
  ASSERT_TRUE(ch.tx.try_send(1));
  ASSERT_TRUE(ch.tx.try_send(2));
  auto full = ch.tx.try_send(3);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().error, SendError::Full);
  EXPECT_EQ(full.error().value, 3);

  // `sent` tells the main thread that the blocked send of 3 has returned. `later_sent` counts the
  // sends that succeed after it.
  std::atomic<bool> sent{false};
  std::atomic<int> later_sent{0};
  std::thread producer([&, tx = ch.tx]() mutable {
    EXPECT_TRUE(tx.send(3));  // waits for room
    sent = true;
    // Fills the channel, then waits for room that never comes: the receiver disappears
    // instead of reading, which must release the waiting send with a failure.
    for (int v = 4;; ++v) {
      auto r = tx.send(v);
      if (!r) {
        EXPECT_EQ(r.error().error, SendError::Disconnected);
        break;
      }
      ++later_sent;
    }
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent.load());
  // The queue holds 1 and 2. Taking 1 makes one place, which must be enough for 3 to enter, so the
  // loop below waits for `sent` before anything more is read.
  EXPECT_EQ(ch.rx.recv().value(), 1);
  while (!sent.load()) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ch.rx.recv().value(), 2);
  EXPECT_EQ(ch.rx.recv().value(), 3);
  // The queue is empty now. The pause lets the producer put in 4 and 5 and block on 6 before the
  // receiver goes.
  std::this_thread::sleep_for(20ms);
  { auto rx = std::move(ch.rx); }
  producer.join();
  // At most 2, not exactly 2: on a slow machine the receiver may go before the producer has filled
  // both places.
  EXPECT_LE(later_sent.load(), 2);
}

TEST(Channel, BoundedByWeightHoldsAtMostItsCapacity) {
  // The weight of a value is its length, so 4 + 6 reaches the capacity of 10 and one more byte is
  // refused. Reading the first value frees 4, which "cccc" fills again exactly.
  auto ch = Channel<std::string>::bounded_by_weight(10, [](const std::string& v) { return v.size(); });
  ASSERT_TRUE(ch.tx.try_send(std::string(4, 'a')));
  ASSERT_TRUE(ch.tx.try_send(std::string(6, 'b')));  // exactly full
  auto full = ch.tx.try_send("c");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().error, SendError::Full);
  EXPECT_EQ(ch.rx.try_recv().value(), std::string(4, 'a'));
  ASSERT_TRUE(ch.tx.try_send("cccc"));              // the room the first value freed
  EXPECT_FALSE(ch.tx.try_send("d"));
  EXPECT_EQ(ch.rx.try_recv().value(), std::string(6, 'b'));
  EXPECT_EQ(ch.rx.try_recv().value(), "cccc");
  // A value heavier than the whole capacity passes once the channel is empty, alone.
  ASSERT_TRUE(ch.tx.try_send(std::string(25, 'e')));
  // The 25-byte value is over the capacity by itself, so even one byte is refused until it has
  // been read.
  EXPECT_FALSE(ch.tx.try_send("f"));
  EXPECT_EQ(ch.rx.try_recv().value().size(), 25u);

  // A blocked sender waits for the room its value needs, and loses nothing.
  ASSERT_TRUE(ch.tx.try_send(std::string(8, 'g')));
  // With 8 bytes queued, 5 more would make 13, so the first send waits for the g's to be read.
  // After that two values of 5 fit at a time.
  std::thread producer([tx = ch.tx]() mutable {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(std::string(5, static_cast<char>('0' + i % 10))));
  });
  std::size_t bytes = 0;
  int values = 0;
  // 101 values: the 8 g's, then the producer's 100.
  while (values < 101) {
    auto v = ch.rx.recv_timeout(10s);
    ASSERT_TRUE(v.has_value());
    bytes += v->size();
    // Value 0 is the g's, so value n must hold the digit (n - 1) % 10. A lost or swapped value
    // breaks the sequence.
    if (values > 0) {
      EXPECT_EQ(*v, std::string(5, static_cast<char>('0' + (values - 1) % 10)));
    }
    ++values;
  }
  producer.join();
  EXPECT_EQ(bytes, 8u + 100u * 5);
}

TEST(Channel, ManyProducersLoseNothing) {
  auto ch = Channel<int>::unbounded();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([tx = ch.tx, t]() mutable {
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(t * 1000 + i));
    });
  }
  // The threads hold copies, and this original would keep the channel connected: the reading loop
  // below would then wait for ever after the last value.
  ch.tx = calv::Sender<int>();
  long sum = 0;
  int count = 0;
  while (auto v = ch.rx.recv()) {
    sum += *v;
    ++count;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(count, 4000);
  // The threads send 0 to 3999 once each, which adds up to 7,998,000. The sum catches a value lost
  // while another arrives twice, which the count alone would miss.
  EXPECT_EQ(sum, 3999L * 4000 / 2);
}

TEST(OneShot, DeliversOneValue) {
  auto os = OneShot<std::string>::make();
  EXPECT_EQ(os.rx.try_recv().error(), RecvError::Empty);
  std::thread th([tx = std::move(os.tx)]() mutable { EXPECT_TRUE(tx.send("réponse")); });
  EXPECT_EQ(os.rx.recv_timeout(10s).value(), "réponse");
  th.join();
  // One value is all a one-shot carries, so once it is taken the receiver reports Disconnected and
  // not Empty.
  EXPECT_EQ(os.rx.try_recv().error(), RecvError::Disconnected);
}

TEST(OneShot, DroppedSenderWakesWaiterAtOnce) {
  auto os = OneShot<int>::make();
  std::thread th([tx = std::move(os.tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx = calv::OneShotSender<int>();  // dropped without answering
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(os.rx.recv_timeout(10s).error(), RecvError::Disconnected);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  th.join();
}

TEST(OneShot, SendToDroppedReceiverFails) {
  auto os = OneShot<int>::make();
  EXPECT_FALSE(os.tx.receiver_gone());
  { auto rx = std::move(os.rx); }
  EXPECT_TRUE(os.tx.receiver_gone());
  auto r = os.tx.send(4);
  ASSERT_FALSE(r);
  // The error is the refused value itself, with no code beside it as in a channel's send.
  EXPECT_EQ(r.error(), 4);
  EXPECT_EQ(os.rx.recv_timeout(1ms).error(), RecvError::Disconnected);  // moved-from end
}

TEST(Waker, CoalescesWakesUntilAcknowledged) {
  calv::FakeClock clock;
  calv::Waker waker(clock);
  std::atomic<int> wakes{0};
  // Installed for another "interface" thread, so requests from this thread wake.
  std::thread other([&] { waker.install([&] { ++wakes; }); });
  other.join();

  waker.request_repaint();
  waker.request_repaint();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { waker.request_repaint(); });
  for (auto& t : threads) t.join();
  // Six requests from two sides of the install, one wake: the first calls the function and the
  // others find a wake already pending.
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_TRUE(waker.due(clock.now_mono()));

  // Two separate steps: acknowledge lets the next request wake again, and begin_frame clears the
  // deadline that has come due.
  waker.acknowledge();
  waker.begin_frame(clock.now_mono());
  EXPECT_FALSE(waker.deadline().has_value());
  waker.request_repaint();
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(waker.wake_count(), 2u);
}

TEST(Waker, DeadlinesKeepTheEarliestAndSurviveShorterOnes) {
  calv::FakeClock clock;
  calv::Waker waker(clock);
  std::atomic<int> wakes{0};
  std::thread other([&] { waker.install([&] { ++wakes; }); });
  other.join();

  auto t0 = clock.now_mono();
  waker.request_repaint_after(2000ms);
  EXPECT_EQ(waker.deadline(), t0 + 2000ms);
  EXPECT_EQ(wakes.load(), 1);  // a first deadline must reach the waiting loop
  waker.acknowledge();
  waker.request_repaint_after(3000ms);  // later than the one waited for: no wake
  EXPECT_EQ(wakes.load(), 1);
  // 100 ms is earlier than the 2000 ms waited for, so the loop would sleep too long unless it is
  // woken.
  waker.request_repaint_after(100ms);
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(waker.deadline(), t0 + 100ms);

  // 150 ms is past the 100 ms deadline but before the 2000 ms one, so the frame may clear only the
  // first.
  clock.advance(150ms);
  EXPECT_TRUE(waker.due(clock.now_mono()));
  waker.begin_frame(clock.now_mono());
  // The 100 ms request is served; the 2 s one still stands.
  EXPECT_EQ(waker.deadline(), t0 + 2000ms);
  EXPECT_FALSE(waker.due(clock.now_mono()));
  // The clock is now at 3150 ms, past both remaining requests, so one frame clears everything.
  clock.advance(3000ms);
  waker.begin_frame(clock.now_mono());
  EXPECT_FALSE(waker.deadline().has_value());
}

TEST(Waker, RequestsFromInterfaceThreadOrUninstalledDoNotWake) {
  calv::FakeClock clock;
  calv::Waker waker(clock);
  waker.request_repaint();  // nothing installed yet: only the deadline is kept
  EXPECT_TRUE(waker.due(clock.now_mono()));
  std::atomic<int> wakes{0};
  // install notes the calling thread. The other waker tests call it from a helper thread for that
  // reason.
  waker.install([&] { ++wakes; });  // this thread is the interface thread
  waker.begin_frame(clock.now_mono());
  waker.request_repaint_after(10ms);
  EXPECT_EQ(wakes.load(), 0);
  std::thread([&] { waker.request_repaint(); }).join();
  EXPECT_EQ(wakes.load(), 1);
  waker.install({});
  // Without this the wake counted above would still be pending, and the last request would stay
  // silent for that reason, not because the function was removed.
  waker.acknowledge();
  std::thread([&] { waker.request_repaint(); }).join();
  EXPECT_EQ(wakes.load(), 1);
}
