// Channels between threads. A worker gets a copy of a Sender and reports over it; the
// interface thread drains the Receiver once per frame without blocking. Both sides know
// when the other is gone: a send to a dropped receiver fails (the worker can stop), and a
// receiver whose every sender is gone hears "disconnected" once the queue is empty.
//
// Channel<T> holds both ends; OneShot<T> carries exactly one reply and wakes the waiter at
// once when its sender is dropped without answering.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace calv {

enum class RecvError {
  Empty,         // try_recv: nothing queued yet, senders still alive
  Timeout,       // recv_timeout: nothing arrived in time, senders still alive
  Disconnected,  // nothing queued and no sender (or the one-shot sender) remains
};

enum class SendError {
  Full,          // try_send on a bounded channel at capacity
  Disconnected,  // the receiver is gone
};

// A failed send hands the value back.
template <typename T>
struct SendFailure {
  SendError error;
  T value;
};

namespace detail {

template <typename T>
struct ChannelState {
  using Weigh = std::size_t (*)(const T&);
  ChannelState(std::size_t cap, Weigh w) : capacity(cap), weigh(w) {}
  std::mutex mu;
  std::condition_variable readable;  // a value arrived or the last sender left
  std::condition_variable writable;  // room freed or the receiver left
  std::deque<T> queue;
  std::size_t capacity;  // 0 = unbounded; else the most `load` may reach
  Weigh weigh;           // a value's share of the capacity; nullptr: each counts 1
  std::size_t load = 0;  // the queued values' total weight
  std::size_t senders = 0;
  bool receiver_alive = true;

  std::size_t weight(const T& v) const { return weigh ? weigh(v) : 1; }
  // Whether a value of weight `w` must wait. A value heavier than the whole capacity
  // still goes through once the queue is empty.
  bool full_for(std::size_t w) const { return capacity && load > 0 && load + w > capacity; }
};

}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : st_(other.st_) { attach(); }
  Sender(Sender&& other) noexcept : st_(std::move(other.st_)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      detach();
      st_ = other.st_;
      attach();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      detach();
      st_ = std::move(other.st_);
    }
    return *this;
  }
  ~Sender() { detach(); }

  bool valid() const { return st_ != nullptr; }

  // Queues the value. On a bounded channel it waits for room. Fails, giving the value
  // back, when the receiver is gone.
  std::expected<void, SendFailure<T>> send(T value) {
    if (!st_) return std::unexpected(SendFailure<T>{SendError::Disconnected, std::move(value)});
    std::unique_lock lock(st_->mu);
    const std::size_t w = st_->weight(value);
    if (st_->capacity) {
      st_->writable.wait(lock, [&] { return !st_->receiver_alive || !st_->full_for(w); });
    }
    if (!st_->receiver_alive) {
      return std::unexpected(SendFailure<T>{SendError::Disconnected, std::move(value)});
    }
    st_->load += w;
    st_->queue.push_back(std::move(value));
    lock.unlock();
    st_->readable.notify_one();
    return {};
  }

  // Like send, but never waits: a full bounded channel fails with SendError::Full.
  std::expected<void, SendFailure<T>> try_send(T value) {
    if (!st_) return std::unexpected(SendFailure<T>{SendError::Disconnected, std::move(value)});
    std::unique_lock lock(st_->mu);
    if (!st_->receiver_alive) {
      return std::unexpected(SendFailure<T>{SendError::Disconnected, std::move(value)});
    }
    const std::size_t w = st_->weight(value);
    if (st_->full_for(w)) {
      return std::unexpected(SendFailure<T>{SendError::Full, std::move(value)});
    }
    st_->load += w;
    st_->queue.push_back(std::move(value));
    lock.unlock();
    st_->readable.notify_one();
    return {};
  }

  // Whether the receiving end has been dropped.
  bool receiver_gone() const {
    if (!st_) return true;
    std::lock_guard lock(st_->mu);
    return !st_->receiver_alive;
  }

 private:
  template <typename U>
  friend struct Channel;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) { attach(); }
  void attach() {
    if (!st_) return;
    std::lock_guard lock(st_->mu);
    ++st_->senders;
  }
  void detach() {
    if (!st_) return;
    bool last = false;
    {
      std::lock_guard lock(st_->mu);
      last = --st_->senders == 0;
    }
    if (last) st_->readable.notify_all();
    st_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> st_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : st_(std::move(other.st_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      detach();
      st_ = std::move(other.st_);
    }
    return *this;
  }
  ~Receiver() { detach(); }

  bool valid() const { return st_ != nullptr; }

  // Takes the oldest value without waiting.
  std::expected<T, RecvError> try_recv() {
    if (!st_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(st_->mu);
    return pop_locked(lock);
  }

  // Waits until a value arrives or every sender is gone.
  std::expected<T, RecvError> recv() {
    if (!st_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(st_->mu);
    st_->readable.wait(lock, [&] { return !st_->queue.empty() || st_->senders == 0; });
    return pop_locked(lock);
  }

  // Waits at most `timeout` for a value.
  template <typename Rep, typename Period>
  std::expected<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    if (!st_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(st_->mu);
    bool ready = st_->readable.wait_for(
        lock, timeout, [&] { return !st_->queue.empty() || st_->senders == 0; });
    if (!ready) return std::unexpected(RecvError::Timeout);
    return pop_locked(lock);
  }

  // True when nothing is queued and no sender remains: nothing can ever arrive.
  bool is_disconnected() const {
    if (!st_) return true;
    std::lock_guard lock(st_->mu);
    return st_->queue.empty() && st_->senders == 0;
  }

 private:
  template <typename U>
  friend struct Channel;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) {}

  std::expected<T, RecvError> pop_locked(std::unique_lock<std::mutex>& lock) {
    if (st_->queue.empty()) {
      return std::unexpected(st_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
    }
    T value = std::move(st_->queue.front());
    st_->queue.pop_front();
    st_->load -= st_->weight(value);
    bool bounded = st_->capacity != 0;
    bool weighed = st_->weigh != nullptr;
    lock.unlock();
    // With weights, the room freed may suit any of the waiting senders.
    if (weighed) {
      st_->writable.notify_all();
    } else if (bounded) {
      st_->writable.notify_one();
    }
    return value;
  }

  void detach() {
    if (!st_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(st_->mu);
      st_->receiver_alive = false;
      // Values nobody will read are released now, not when the last sender goes.
      dropped.swap(st_->queue);
    }
    st_->writable.notify_all();
    st_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> st_;
};

// Both ends of one channel. Workers receive copies of `tx`; the owner keeps `rx`.
template <typename T>
struct Channel {
  Sender<T> tx;
  Receiver<T> rx;

  static Channel unbounded() { return make(0, nullptr); }
  // A channel holding at most `capacity` values (at least 1); senders wait for room.
  static Channel bounded(std::size_t capacity) { return make(capacity == 0 ? 1 : capacity, nullptr); }
  // A channel whose queued values weigh at most `capacity` together (for example bytes of
  // buffers), each value weighing `weigh(value)`; senders wait for room. One value heavier
  // than the capacity passes alone, so nothing can wait for ever on an empty channel.
  static Channel bounded_by_weight(std::size_t capacity, std::size_t (*weigh)(const T&)) {
    return make(capacity == 0 ? 1 : capacity, weigh);
  }

 private:
  static Channel make(std::size_t capacity, typename detail::ChannelState<T>::Weigh weigh) {
    auto st = std::make_shared<detail::ChannelState<T>>(capacity, weigh);
    return Channel{Sender<T>(st), Receiver<T>(st)};
  }
};

// ---- One-shot reply ----

namespace detail {

template <typename T>
struct OneShotState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> value;
  bool sender_done = false;  // sent, or dropped without sending
  bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class OneShotSender {
 public:
  OneShotSender() = default;
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  OneShotSender(OneShotSender&& o) noexcept : st_(std::move(o.st_)) {}
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    if (this != &o) {
      finish();
      st_ = std::move(o.st_);
    }
    return *this;
  }
  ~OneShotSender() { finish(); }

  bool valid() const { return st_ != nullptr; }

  // Delivers the reply; the sender is spent afterwards. Fails, giving the value back,
  // when the receiver is gone or the reply was already sent.
  std::expected<void, T> send(T value) {
    if (!st_) return std::unexpected(std::move(value));
    bool delivered = false;
    {
      std::lock_guard lock(st_->mu);
      if (st_->receiver_alive) {
        st_->value.emplace(std::move(value));
        delivered = true;
      }
      st_->sender_done = true;
    }
    st_->cv.notify_all();
    st_.reset();
    if (!delivered) return std::unexpected(std::move(value));
    return {};
  }

  bool receiver_gone() const {
    if (!st_) return true;
    std::lock_guard lock(st_->mu);
    return !st_->receiver_alive;
  }

 private:
  template <typename U>
  friend struct OneShot;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> st) : st_(std::move(st)) {}
  void finish() {
    if (!st_) return;
    {
      std::lock_guard lock(st_->mu);
      st_->sender_done = true;
    }
    st_->cv.notify_all();
    st_.reset();
  }
  std::shared_ptr<detail::OneShotState<T>> st_;
};

template <typename T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  OneShotReceiver(OneShotReceiver&& o) noexcept : st_(std::move(o.st_)) {}
  OneShotReceiver& operator=(OneShotReceiver&& o) noexcept {
    if (this != &o) {
      detach();
      st_ = std::move(o.st_);
    }
    return *this;
  }
  ~OneShotReceiver() { detach(); }

  bool valid() const { return st_ != nullptr; }

  std::expected<T, RecvError> try_recv() {
    if (!st_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(st_->mu);
    return take_locked();
  }

  std::expected<T, RecvError> recv() {
    if (!st_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(st_->mu);
    st_->cv.wait(lock, [&] { return st_->sender_done; });
    return take_locked();
  }

  template <typename Rep, typename Period>
  std::expected<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    if (!st_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(st_->mu);
    if (!st_->cv.wait_for(lock, timeout, [&] { return st_->sender_done; })) {
      return std::unexpected(RecvError::Timeout);
    }
    return take_locked();
  }

 private:
  template <typename U>
  friend struct OneShot;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> st) : st_(std::move(st)) {}

  std::expected<T, RecvError> take_locked() {
    if (st_->value) {
      T v = std::move(*st_->value);
      st_->value.reset();
      return v;
    }
    return std::unexpected(st_->sender_done ? RecvError::Disconnected : RecvError::Empty);
  }

  void detach() {
    if (!st_) return;
    std::optional<T> dropped;
    {
      std::lock_guard lock(st_->mu);
      st_->receiver_alive = false;
      dropped.swap(st_->value);
    }
    st_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> st_;
};

template <typename T>
struct OneShot {
  OneShotSender<T> tx;
  OneShotReceiver<T> rx;

  static OneShot make() {
    auto st = std::make_shared<detail::OneShotState<T>>();
    return OneShot{OneShotSender<T>(st), OneShotReceiver<T>(st)};
  }
};

}  // namespace calv
