#include "session/record/record_sinks.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "session/record/recording.hpp"
#include "session/record/term_log.hpp"

namespace calv {

namespace {

// One piece of a session's output, or a new grid size, with the instant it happened.
struct SinkItem {
  bool resize = false;
  std::string bytes;
  unsigned cols = 0, rows = 0;
  Clock::Mono at{};
};

// Filtering, sealing and writing happen on a thread of the sink's own, so that the interface
// thread, which polls the session, only copies the bytes it hands over. Items are handled in
// order; closing waits until every item is written and the file is closed. Should the thread
// not start, the items are handled on the caller's thread.
class BackgroundSink final : public TermOutputSink {
 public:
  BackgroundSink(const Clock& clock, std::function<void(SinkItem&)> handle, std::function<void()> finish)
      : clock_(clock), handle_(std::move(handle)), finish_(std::move(finish)) {
    try {
      worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      inline_ = true;
    }
  }
  ~BackgroundSink() override { close(); }

  void write(std::string_view bytes) override {
    SinkItem item;
    item.bytes.assign(bytes);
    item.at = clock_.now_mono();
    push(std::move(item));
  }
  void resized(unsigned cols, unsigned rows) override {
    SinkItem item;
    item.resize = true;
    item.cols = cols;
    item.rows = rows;
    item.at = clock_.now_mono();
    push(std::move(item));
  }
  void close() override {
    if (inline_) {
      if (!finished_) finish_();
      finished_ = true;
      return;
    }
    {
      std::lock_guard lock(mu_);
      if (closing_) return;
      closing_ = true;
    }
    cv_.notify_one();
    if (worker_.joinable()) worker_.join();
  }

 private:
  void push(SinkItem item) {
    if (inline_) {
      if (!finished_) handle_(item);
      return;
    }
    bool was_empty = false;
    {
      std::lock_guard lock(mu_);
      if (closing_) return;
      was_empty = queue_.empty();
      queue_.push_back(std::move(item));
    }
    // The worker waits only on an empty queue: waking it once per batch is enough.
    if (was_empty) cv_.notify_one();
  }
  void run() {
    std::deque<SinkItem> batch;
    for (;;) {
      bool last = false;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        batch.swap(queue_);
        last = closing_;
      }
      for (SinkItem& item : batch) handle_(item);
      batch.clear();
      if (last) break;
    }
    finish_();
  }

  const Clock& clock_;
  std::function<void(SinkItem&)> handle_;
  std::function<void()> finish_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<SinkItem> queue_;
  bool closing_ = false;
  bool inline_ = false;
  bool finished_ = false;
  std::thread worker_;
};

}  // namespace

Result<std::unique_ptr<TermOutputSink>> open_text_log_sink(const std::filesystem::path& folder, std::string_view name,
                                                           std::string_view target, const Clock& clock) {
  auto opened = TermLog::open(folder, name, target, clock);
  if (!opened) return fail(opened.error());
  auto log = std::make_shared<TermLog>(std::move(*opened));
  return std::make_unique<BackgroundSink>(
      clock, [log](SinkItem& item) {
        if (!item.resize) log->write(item.bytes);
      },
      [log] { log->close(); });
}

Result<std::unique_ptr<TermOutputSink>> create_recorder_sink(const std::filesystem::path& folder,
                                                             std::string_view kind, std::string_view name,
                                                             std::string_view target, const SecretKey* key,
                                                             const Clock& clock) {
  auto created = Recorder::create(folder, kind, name, target, key, clock);
  if (!created) return fail(created.error());
  auto rec = std::make_shared<Recorder>(std::move(*created));
  return std::make_unique<BackgroundSink>(
      clock,
      [rec](SinkItem& item) {
        if (item.resize) {
          std::string data;
          for (unsigned v : {item.cols, item.rows}) {
            const auto w = static_cast<std::uint16_t>(std::min(v, 0xFFFFu));
            data += static_cast<char>(w & 0xFF);
            data += static_cast<char>(w >> 8);
          }
          rec->write_event_at(record_event::kResize, data, item.at);
        } else {
          rec->write_event_at(record_event::kOutput, item.bytes, item.at);
          // What the session showed does not linger in freed memory once sealed.
          if (rec->encrypted()) secure_zero(item.bytes.data(), item.bytes.size());
        }
      },
      [rec] { rec->close(); });
}

}  // namespace calv
