// The application side of the backups to outside destinations: which bytes a backup sends and
// whether it may, the backup and restore-fetch threads, their outcomes applied to the
// destination, the activity log and the status line, the due backups of the housekeeping step
// and the backups sent when the window closes.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <variant>

#include "app/app.hpp"
#include "backup/backup_run.hpp"
#include "base/files.hpp"
#include "base/process_end.hpp"
#include "store/envelope.hpp"

namespace calv {

namespace {

constexpr auto kDueCheckEvery = std::chrono::seconds(300);
constexpr auto kExitWait = std::chrono::seconds(20);
constexpr auto kExitPoll = std::chrono::milliseconds(200);

// What the backup thread turns into bytes: a snapshot of the data set, sealed under the
// destination's password (plain when it has none: the person allowed it), or the data file as
// stored on disk, whose flag is set once it was read.
struct FileSource {
  std::filesystem::path path;
  std::shared_ptr<std::atomic<bool>> read;
};
using BackupSource = std::variant<std::shared_ptr<const Data>, FileSource>;

Result<SecretString> backup_bytes(const Target& target, const BackupSource& source) {
  if (const auto* snapshot = std::get_if<std::shared_ptr<const Data>>(&source)) {
    std::optional<std::string_view> pw;
    if (!target.password.empty()) pw = target.password.view();
    return seal_data(**snapshot, pw);
  }
  const FileSource& file = std::get<FileSource>(source);
  auto read = read_whole_file(file.path);
  file.read->store(true);
  if (!read) return std::unexpected(std::string("Fichier du coffre illisible"));
  return std::move(*read);
}

void wipe_target(Target& t) noexcept {
  t.secret.wipe();
  t.password.wipe();
}

void backup_thread(LibraryWork, Sender<BackupOutcome> tx, Target copy, BackupSource source, std::uint64_t id,
                   std::weak_ptr<Waker> waker) {
  BackupOutcome outcome{BackupOutcome::Kind::Backup, id, false, {}, {}};
  Result<SecretString> bytes = backup_bytes(copy, source);
  // The snapshot goes as soon as it is sealed (its last holder wipes it).
  source = BackupSource();
  if (!bytes) {
    outcome.text = bytes.error();
  } else {
    Result<std::string> run = run_backup(copy, bytes->view());
    bytes->wipe();
    outcome.ok = run.has_value();
    outcome.text = run ? *run : run.error();
  }
  wipe_target(copy);
  (void)tx.send(std::move(outcome));
  if (auto w = waker.lock()) w->request_repaint();
}

void restore_fetch_thread(LibraryWork, Sender<BackupOutcome> tx, Target copy, std::uint64_t id,
                          std::weak_ptr<Waker> waker) {
  BackupOutcome outcome{BackupOutcome::Kind::Restore, id, false, {}, {}};
  Result<SecretString> fetched = restore_latest_backup(copy);
  wipe_target(copy);
  if (fetched) {
    outcome.ok = true;
    outcome.bytes = std::move(*fetched);
  } else {
    outcome.text = fetched.error();
  }
  (void)tx.send(std::move(outcome));
  if (auto w = waker.lock()) w->request_repaint();
}

const Target* find_target(const Data& data, std::uint64_t id) {
  for (const Target& t : data.settings.backup_targets)
    if (t.id == id) return &t;
  return nullptr;
}

}  // namespace

void App::start_backup(std::uint64_t id) {
  if (!doc.data) return;
  const Target* found = find_target(*doc.data, id);
  if (!found || backups.running(id)) return;
  // Sealed under the destination's password, else the data file as stored when it is
  // encrypted, else plain when the person allowed it.
  const bool sealed = !found->password.empty();
  const bool from_file = !sealed && doc.store.encrypted();
  std::optional<std::string> refused;
  if (from_file && !doc.store.path()) {
    refused = "Fichier du coffre illisible";
  } else if (!sealed && !from_file && !found->allow_plain) {
    refused =
        "Sauvegarde non chiffrée refusée : définissez un mot de passe maître, un mot de passe pour cette "
        "destination, ou autorisez le fichier en clair";
  }
  if (refused) {
    handle_backup_result(BackupOutcome{BackupOutcome::Kind::Backup, id, false, std::move(*refused), {}});
    return;
  }
  backups.running_backups.push_back(id);
  backups.waiting.push_back(WaitingBackup{*found, from_file});
  start_waiting_backups();
}

void App::start_waiting_backups(bool at_once) {
  if (backups.waiting.empty()) return;
  if (!doc.data) {
    // The data went (locked, or replaced by a file that waits for its password).
    for (WaitingBackup& w : backups.waiting) {
      wipe_target(w.target);
      backups.release(w.target.id);
    }
    backups.waiting.clear();
    return;
  }
  const auto wanted = [&](bool file) {
    return std::ranges::any_of(backups.waiting, [&](const WaitingBackup& w) { return w.from_file == file; });
  };
  if (at_once) {
    // A write that ends here hands its waiting backups on first (apply_save_report).
    settle_background_save();
    if (wanted(true) && doc.dirty && !doc.store.read_only() && !save_data())
      fail_waiting_file_backups("Enregistrement impossible");
    if (backups.waiting.empty() || !doc.data) return;
  }

  // The copy of the data set: the one the last write took when nothing changed since, else a
  // new one, from the first entry again when the data changes before it is whole.
  const std::uint64_t revision = doc.dirty.revision();
  std::shared_ptr<const Data> snapshot;
  if (wanted(false)) {
    snapshot = doc.saving->share(revision);
    if (!snapshot && !doc.saving->busy()) {
      doc.data->ui = build_ui_state(nav);
      const std::chrono::microseconds budget = at_once ? std::chrono::hours(1) : kSnapshotSlice;
      if (doc.saving->copy_step(*doc.data, revision, budget)) {
        snapshot = doc.saving->share(revision);
      } else if (waker) {
        waker->request_repaint();  // the next slice in the next frame
      }
    }
  }
  // The data file holds the data once no change waits for a write (another instance's file is
  // sent as it stands).
  const bool file_ready = doc.store.read_only() || (!doc.dirty && !doc.saving->busy());

  std::vector<WaitingBackup> waiting = std::move(backups.waiting);
  backups.waiting.clear();
  for (WaitingBackup& w : waiting) {
    if (w.from_file ? !file_ready : !snapshot) {
      backups.waiting.push_back(std::move(w));
      continue;
    }
    BackupSource source = snapshot;
    if (w.from_file) {
      auto read = std::make_shared<std::atomic<bool>>(false);
      backups.file_reads.push_back(read);
      source = FileSource{*doc.store.path(), std::move(read)};
    }
    const std::uint64_t id = w.target.id;
    std::thread(backup_thread, LibraryWork(), backups.results.tx, std::move(w.target), std::move(source), id,
                std::weak_ptr<Waker>(waker))
        .detach();
  }
}

void App::fail_waiting_file_backups(const std::string& why) {
  std::vector<WaitingBackup> failed, kept;
  for (WaitingBackup& w : backups.waiting) (w.from_file ? failed : kept).push_back(std::move(w));
  backups.waiting = std::move(kept);
  for (WaitingBackup& w : failed) {
    wipe_target(w.target);
    handle_backup_result(BackupOutcome{BackupOutcome::Kind::Backup, w.target.id, false, why, {}});
  }
}

void App::start_restore(std::uint64_t id) {
  if (!doc.data) return;
  const Target* found = find_target(*doc.data, id);
  if (!found) return;
  backups.running_backups.push_back(id);
  std::thread(restore_fetch_thread, LibraryWork(), backups.results.tx, *found, id, std::weak_ptr<Waker>(waker))
      .detach();
}

void App::handle_backup_result(BackupOutcome outcome) {
  backups.release(outcome.id);
  if (!doc.data) return;
  Target* t = nullptr;
  for (Target& candidate : doc.data->settings.backup_targets)
    if (candidate.id == outcome.id) t = &candidate;
  if (!t) return;
  if (outcome.kind == BackupOutcome::Kind::Backup) {
    t->last = clock->now_unix();
    t->last_ok = outcome.ok;
    t->last_msg = outcome.text;
    const std::string name = t->name;
    if (!outcome.ok) {
      const std::string line = fmt::format("Sauvegarde vers « {} » impossible : {}", name, outcome.text);
      log(line);
      set_status(line, StatusKind::Error);
    } else {
      log(fmt::format("Sauvegarde envoyée à « {} » : {}", name, outcome.text));
      set_status(fmt::format("Sauvegarde envoyée à « {} »", name), StatusKind::Info);
    }
    doc.dirty = true;
    return;
  }
  if (!outcome.ok) {
    set_status(fmt::format("Restauration depuis « {} » impossible : {}", t->name, outcome.text), StatusKind::Error);
    return;
  }
  auto probe = open_sealed_data(outcome.bytes.view(), std::nullopt);
  const bool needs_password = !probe && std::holds_alternative<PasswordNeeded>(probe.error());
  if (probe) wipe_secrets(*probe);
  ImportAllState st;
  st.source_name = t->name;
  st.fetched = std::move(outcome.bytes);
  st.password_asked = needs_password;
  st.replace_all = true;
  open_import_all(std::move(st));
}

void App::collect_backups() {
  while (auto outcome = backups.results.rx.try_recv()) handle_backup_result(std::move(*outcome));
  start_waiting_backups();
  const Clock::Mono t = now();
  if (backups.last_due_check && t - *backups.last_due_check < kDueCheckEvery) return;
  backups.last_due_check = t;
  if (!doc.data) return;
  for (std::uint64_t id : collect_due_backup_targets(doc.data->settings.backup_targets, clock->now_unix()))
    start_backup(id);
}

void App::run_exit_backups() {
  if (!doc.data) return;
  const std::vector<std::uint64_t> ids = collect_exit_backup_targets(doc.data->settings.backup_targets);
  for (std::uint64_t id : ids) start_backup(id);
  if (ids.empty()) return;
  start_waiting_backups(true);
  const auto until = std::chrono::steady_clock::now() + kExitWait;
  while (!backups.running_backups.empty() && std::chrono::steady_clock::now() < until) {
    auto outcome = backups.results.rx.recv_timeout(kExitPoll);
    if (outcome) handle_backup_result(std::move(*outcome));
  }
}

}  // namespace calv
