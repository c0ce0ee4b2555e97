#include "app/document/document.hpp"

#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>

#include "model/demo.hpp"
#include "store/config_dir.hpp"

namespace calv {

namespace {

// The data file read and parsed, then the single-instance lock: nothing here touches the
// document, so it runs on any thread.
StoreOpen open_store(const std::filesystem::path& folder) {
  StoreOpen opened = Store::open(folder / "donnees.json");
  opened.store.acquire_instance_lock();
  return opened;
}

void adopt_store(DocumentState& doc, StoreOpen opened, const Clock& clock) {
  doc.store = std::move(opened.store);
  doc.store.set_clock(clock);  // the automatic copies are named by the App's clock
  std::visit(
      [&](auto& outcome) {
        using T = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<T, load_outcome::Plain>) {
          doc.data = std::move(outcome.data);
        } else if constexpr (std::is_same_v<T, load_outcome::Encrypted>) {
          // Waiting for the master password: the lock screen asks for it.
        } else if constexpr (std::is_same_v<T, load_outcome::Missing>) {
          doc.data = create_demo_data(clock);
        } else {
          // Shown on the lock screen; the file is never written while no data is loaded.
          doc.load_error = outcome.message;
        }
      },
      opened.outcome);
}

}  // namespace

void open_document(DocumentState& doc, const std::optional<std::filesystem::path>& folder, const Clock& clock) {
  if (!folder) {
    doc.data = create_demo_data(clock);
    return;
  }
  StoreOpen opened = open_store(*folder);
  if (auto note = take_migration_note()) doc.pending_log.push_back(std::move(*note));
  adopt_store(doc, std::move(opened), clock);
}

void start_open_document(DocumentState& doc, const std::filesystem::path& folder,
                         const std::shared_ptr<Waker>& waker, const Clock& clock,
                         std::function<void()> before_read) {
  // The move from the former folder happened before (config_dir); its note waits here.
  if (auto note = take_migration_note()) doc.pending_log.push_back(std::move(*note));
  auto shot = OneShot<StoreOpen>::make();
  try {
    // Quitting before the end leaves the thread to finish alone: it holds only its own
    // store, which it drops (lock and all) when nobody takes it.
    std::thread([folder, tx = std::move(shot.tx), waker, before_read = std::move(before_read)]() mutable {
      if (before_read) before_read();
      (void)tx.send(open_store(folder));
      if (waker) waker->request_repaint();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the file is read here, as without a window.
    adopt_store(doc, open_store(folder), clock);
    return;
  }
  doc.opening = std::move(shot.rx);
}

bool poll_open_document(DocumentState& doc, const Clock& clock, bool wait) {
  if (!doc.opening) return false;
  auto got = wait ? doc.opening->recv() : doc.opening->try_recv();
  if (!got && got.error() == RecvError::Empty) return false;
  doc.opening.reset();
  if (!got) {
    // The thread answers unless the process is ending; nothing is written without data.
    doc.load_error = "Lecture impossible : lecture interrompue";
    return true;
  }
  adopt_store(doc, std::move(*got), clock);
  return true;
}

}  // namespace calv
