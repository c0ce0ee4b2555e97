// Writing the data file away from the interface: the interface thread copies the data set into
// a snapshot (a few thousand entries per frame, into buffers kept from the last write), then a
// worker serialises, encrypts and writes it through a copy of the store, and reports through a
// channel and the waker like the other workers. One write at a time: what changes meanwhile is
// written by the next one. A finished snapshot can also be shared with other readers (the
// backups): it is never written again while one of them holds it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"
#include "model/data.hpp"
#include "store/store.hpp"

namespace calv {

// What an ended write hands back to the interface thread.
struct SaveReport {
  Result<void> result;
  Store writer;   // the store copy that wrote, for Store::adopt_write
  bool copy_due = false;  // the write was to take the run's first automatic copy
};

class BackgroundSave {
 public:
  // `before_write`, when set, runs on the worker before each write (tests hold a write there).
  explicit BackgroundSave(std::shared_ptr<Waker> waker = nullptr, std::function<void()> before_write = {});
  BackgroundSave(const BackgroundSave&) = delete;
  BackgroundSave& operator=(const BackgroundSave&) = delete;
  // Waits for the write in flight, so the file is never left half written by this process.
  ~BackgroundSave();

  // A write is in flight: started, and its report not taken yet.
  bool busy() const noexcept { return worker_.joinable(); }
  // A snapshot is being copied (begun and neither finished nor dropped).
  bool copying() const noexcept { return copying_; }

  // Copies `data` into the snapshot for at most `budget` of this thread's time, from where the
  // last call stopped; starts again from the first entry when `revision` (the document's change
  // counter) moved since the copy began. True once the snapshot holds all of `data` (at once
  // when it already holds `revision`): it is then ready for start() and share(). Never while
  // busy.
  bool copy_step(const Data& data, std::uint64_t revision, std::chrono::microseconds budget);
  // The finished snapshot when it holds the data set at `revision`, also while it is being
  // written; null otherwise. Readers only read it; the last owner wipes its secrets.
  std::shared_ptr<const Data> share(std::uint64_t revision) const;
  // Forgets a copy under way (a write of the whole data set is about to happen another way).
  void drop_copy() noexcept { copying_ = false; }

  // Hands the finished snapshot to a new worker, which writes it with `writer`.
  void start(Store writer, bool copy_due);
  // The report of the write in flight once it ended; none while it runs or when none is.
  std::optional<SaveReport> poll();
  // Blocks until the write in flight ends and returns its report; none when none is in flight.
  std::optional<SaveReport> wait();

  // Zeroes and drops the snapshot (the data set is being locked or replaced); a reader that
  // still holds it wipes it when it lets it go.
  void wipe();
  // Keeps `spent` until the next write, whose worker reuses its buffers and drops the rest:
  // freeing a large envelope (zeroing tens of megabytes) is no work for the interface thread.
  void discard(Store spent) { spent_ = std::move(spent); }

 private:
  std::optional<SaveReport> take(SaveReport report);

  std::shared_ptr<Waker> waker_;
  std::function<void()> before_write_;
  Channel<SaveReport> reports_ = Channel<SaveReport>::unbounded();
  std::thread worker_;
  // Between writes: the last one's data, whose buffers the next copy reuses unless it is shared.
  std::shared_ptr<Data> snapshot_;
  std::optional<std::uint64_t> held_;  // the revision snapshot_ holds whole, if it does
  Store spent_;    // dropped by the next worker
  bool copying_ = false;
  std::uint64_t copy_revision_ = 0;
  std::size_t copied_ = 0;  // entries copied so far
};

}  // namespace calv
