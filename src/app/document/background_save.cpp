#include "app/document/background_save.hpp"

#include <utility>

#include "model/credentials.hpp"

namespace calv {

namespace {

// Entries copied between two looks at the time spent.
constexpr std::size_t kCopyBatch = 256;

std::shared_ptr<Data> empty_snapshot() {
  return std::shared_ptr<Data>(new Data(), [](Data* d) {
    wipe_secrets(*d);
    delete d;
  });
}

}  // namespace

BackgroundSave::BackgroundSave(std::shared_ptr<Waker> waker, std::function<void()> before_write)
    : waker_(std::move(waker)), before_write_(std::move(before_write)) {}

BackgroundSave::~BackgroundSave() {
  if (worker_.joinable()) worker_.join();
}

bool BackgroundSave::copy_step(const Data& data, std::uint64_t revision, std::chrono::microseconds budget) {
  if (busy()) return false;
  if (!copying_ && held_ == revision) return true;
  if (!copying_ || revision != copy_revision_) {
    // A change while copying would leave entries of two moments side by side: from the start.
    copying_ = true;
    copy_revision_ = revision;
    copied_ = 0;
    held_.reset();
    // A reader still holds the last snapshot: this copy goes to buffers of its own.
    if (!snapshot_ || snapshot_.use_count() > 1) snapshot_ = empty_snapshot();
    snapshot_->entries.reserve(data.entries.size());
  }
  const auto until = std::chrono::steady_clock::now() + budget;
  Data& snapshot = *snapshot_;
  std::vector<Entry>& out = snapshot.entries;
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
  snapshot.next_id = data.next_id;
  snapshot.log = data.log;
  snapshot.settings = data.settings;
  snapshot.workspaces = data.workspaces;
  snapshot.last_session = data.last_session;
  snapshot.ui = data.ui;
  copying_ = false;
  held_ = copy_revision_;
  return true;
}

std::shared_ptr<const Data> BackgroundSave::share(std::uint64_t revision) const {
  if (copying_ || held_ != revision) return nullptr;
  return snapshot_;
}

void BackgroundSave::start(Store writer, bool copy_due) {
  copying_ = false;
  worker_ = std::thread([this, writer = std::move(writer), snapshot = std::shared_ptr<const Data>(snapshot_),
                         copy_due, spent = std::move(spent_), tx = reports_.tx]() mutable {
    // The last write's buffers (and the envelope it replaced) serve this one.
    writer.reuse_buffers(spent);
    spent = Store();
    if (before_write_) before_write_();
    Result<void> result = writer.save(*snapshot);
    // Let go before reporting, so that the next copy finds the buffers free once it is taken.
    snapshot.reset();
    (void)tx.send(SaveReport{std::move(result), std::move(writer), copy_due});
    if (waker_) waker_->request_repaint();
  });
}

std::optional<SaveReport> BackgroundSave::take(SaveReport report) {
  worker_.join();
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
  held_.reset();
  if (busy()) return;
  snapshot_.reset();
}

}  // namespace calv
