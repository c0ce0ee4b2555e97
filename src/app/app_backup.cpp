// The application side of the backups to outside destinations: which bytes a backup sends and
// whether it may, the backup and restore-fetch threads, their outcomes applied to the
// destination, the activity log and the status line, the due backups of the housekeeping step
// and the backups sent when the window closes.
#include <fmt/format.h>

#include <chrono>
#include <thread>
#include <variant>

#include "app/app.hpp"
#include "backup/backup_run.hpp"
#include "base/files.hpp"
#include "store/envelope.hpp"

namespace calv {

namespace {

constexpr auto kDueCheckEvery = std::chrono::seconds(300);
constexpr auto kExitWait = std::chrono::seconds(20);
constexpr auto kExitPoll = std::chrono::milliseconds(200);

// What the backup thread turns into bytes: the data set sealed (under the destination's
// password, or plain when allowed), or the data file as stored on disk.
struct SealedSource {
  Data data;
  std::optional<SecretString> password;
};
using BackupSource = std::variant<SealedSource, std::filesystem::path>;

Result<SecretString> backup_bytes(const BackupSource& source) {
  if (const auto* sealed = std::get_if<SealedSource>(&source)) {
    std::optional<std::string_view> pw;
    if (sealed->password) pw = sealed->password->view();
    return seal_data(sealed->data, pw);
  }
  auto read = read_whole_file(std::get<std::filesystem::path>(source));
  if (!read) return std::unexpected(std::string("Fichier du coffre illisible"));
  return std::move(*read);
}

void wipe_target(Target& t) noexcept {
  t.secret.wipe();
  t.password.wipe();
}

void backup_thread(Sender<BackupOutcome> tx, Target copy, BackupSource source, std::uint64_t id,
                   std::weak_ptr<Waker> waker) {
  BackupOutcome outcome{BackupOutcome::Kind::Backup, id, false, {}, {}};
  Result<SecretString> bytes = backup_bytes(source);
  if (auto* sealed = std::get_if<SealedSource>(&source)) {
    wipe_secrets(sealed->data);
    if (sealed->password) sealed->password->wipe();
  }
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

void restore_fetch_thread(Sender<BackupOutcome> tx, Target copy, std::uint64_t id, std::weak_ptr<Waker> waker) {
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
  Target copy = *found;
  std::optional<BackupSource> source;
  std::string refused;
  if (!copy.password.empty()) {
    source = SealedSource{*doc.data, copy.password};
  } else if (doc.store.encrypted()) {
    (void)save_data();
    if (doc.store.path()) {
      source = *doc.store.path();
    } else {
      refused = "Fichier du coffre illisible";
    }
  } else if (!copy.allow_plain) {
    refused =
        "Sauvegarde non chiffrée refusée : définissez un mot de passe maître, un mot de passe pour cette "
        "destination, ou autorisez le fichier en clair";
  } else {
    source = SealedSource{*doc.data, std::nullopt};
  }
  if (!source) {
    wipe_target(copy);
    handle_backup_result(BackupOutcome{BackupOutcome::Kind::Backup, id, false, std::move(refused), {}});
    return;
  }
  backups.running_backups.push_back(id);
  std::thread(backup_thread, backups.results.tx, std::move(copy), std::move(*source), id,
              std::weak_ptr<Waker>(waker))
      .detach();
}

void App::start_restore(std::uint64_t id) {
  if (!doc.data) return;
  const Target* found = find_target(*doc.data, id);
  if (!found) return;
  backups.running_backups.push_back(id);
  std::thread(restore_fetch_thread, backups.results.tx, *found, id, std::weak_ptr<Waker>(waker)).detach();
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
  const auto until = std::chrono::steady_clock::now() + kExitWait;
  while (!backups.running_backups.empty() && std::chrono::steady_clock::now() < until) {
    auto outcome = backups.results.rx.recv_timeout(kExitPoll);
    if (outcome) handle_backup_result(std::move(*outcome));
  }
}

}  // namespace calv
