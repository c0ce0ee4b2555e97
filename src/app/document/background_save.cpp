#include "app/document/background_save.hpp"

#include <utility>

#include "model/credentials.hpp"

namespace calv {

namespace {

// Entries copied between two looks at the time spent.
constexpr std::size_t kCopyBatch = 256;

}  // namespace

BackgroundSave::BackgroundSave(std::shared_ptr<Waker> waker, std::function<void()> before_write)
    : waker_(std::move(waker)), before_write_(std::move(before_write)) {}

BackgroundSave::~BackgroundSave() {
  if (worker_.joinable()) worker_.join();
}

bool BackgroundSave::copy_step(const Data& data, std::uint64_t revision, std::chrono::microseconds budget) {
  if (busy()) return false;
  if (!copying_ || revision != copy_revision_) {
    // A change while copying would leave entries of two moments side by side: from the start.
    copying_ = true;
    copy_revision_ = revision;
    copied_ = 0;
    snapshot_.entries.reserve(data.entries.size());
  }
  const auto until = std::chrono::steady_clock::now() + budget;
  std::vector<Entry>& out = snapshot_.entries;
  const std::size_t n = data.entries.size();
  while (copied_ < n) {
    const std::size_t end = std::min(n, copied_ + kCopyBatch);
    for (; copied_ < end; ++copied_) {
      // Assigning over the last write's entries reuses their buffers.
      if (copied_ < out.size()) {
        out[copied_] = data.entries[copied_];
      } else {
        out.push_back(data.entries[copied_]);
      }
    }
    if (copied_ < n && std::chrono::steady_clock::now() >= until) return false;
  }
  out.resize(n);
  snapshot_.next_id = data.next_id;
  snapshot_.log = data.log;
  snapshot_.settings = data.settings;
  snapshot_.workspaces = data.workspaces;
  snapshot_.last_session = data.last_session;
  snapshot_.ui = data.ui;
  return true;
}

void BackgroundSave::start(Store writer, bool copy_due) {
  copying_ = false;
  worker_ = std::thread([this, writer = std::move(writer), snapshot = std::move(snapshot_), copy_due,
                         spent = std::move(spent_), tx = reports_.tx]() mutable {
    // The last write's buffers (and the envelope it replaced) serve this one.
    writer.reuse_buffers(spent);
    spent = Store();
    if (before_write_) before_write_();
    Result<void> result = writer.save(snapshot);
    (void)tx.send(SaveReport{std::move(result), std::move(writer), std::move(snapshot), copy_due});
    if (waker_) waker_->request_repaint();
  });
  snapshot_ = Data();
}

std::optional<SaveReport> BackgroundSave::take(SaveReport report) {
  worker_.join();
  // The buffers come back for the next snapshot.
  snapshot_ = std::move(report.snapshot);
  report.snapshot = Data();
  return report;
}

std::optional<SaveReport> BackgroundSave::poll() {
  if (!busy()) return std::nullopt;
  auto got = reports_.rx.try_recv();
  if (!got) return std::nullopt;
  return take(std::move(*got));
}

std::optional<SaveReport> BackgroundSave::wait() {
  if (!busy()) return std::nullopt;
  auto got = reports_.rx.recv();
  if (!got) {
    worker_.join();
    return std::nullopt;
  }
  return take(std::move(*got));
}

void BackgroundSave::wipe() {
  copying_ = false;
  if (busy()) return;
  wipe_secrets(snapshot_);
  snapshot_ = Data();
}

}  // namespace calv
