#include <chrono>
// Saving the data file (in the background from the housekeeping step, at once for the lock,
// the master password and the shut-down), locking the vault and the ordered shut-down.
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sodium.h>

#include "ai/discovery_file.hpp"
#include "app/app.hpp"
#include "model/credentials.hpp"
#include "vaults/bitwarden.hpp"

namespace calv {

namespace {

// ImGui keeps its own copy of the text being edited (and of the text at focus time); a
// password typed into a field must not stay there once the data locks.
void wipe_text_edit_state(ImGuiContext* ctx) {
  if (!ctx) return;
  ImGuiInputTextState& st = ctx->InputTextState;
  auto zero = [](auto& v) {
    if (v.Data) sodium_memzero(v.Data, static_cast<std::size_t>(v.Capacity) * sizeof(*v.Data));
  };
  zero(st.TextW);
  zero(st.TextA);
  zero(st.InitialTextA);
  st.ClearFreeMemory();
  st.CurLenW = st.CurLenA = 0;
  st.ID = 0;
  if (ImGui::GetCurrentContext() == ctx) ImGui::ClearActiveID();
}

// Whether the save about to run takes the automatic copy of the data file that each run
// makes before its first write (there is a file to copy, and no copy was taken yet).
bool first_copy_due(const Store& store) {
  if (store.backup_taken() || store.read_only() || !store.path()) return false;
  std::error_code ec;
  return std::filesystem::exists(*store.path(), ec);
}

}  // namespace

void App::settle_background_save() {
  if (!doc.saving) return;
  doc.saving->drop_copy();
  if (std::optional<SaveReport> report = doc.saving->wait()) apply_save_report(std::move(*report));
}

void App::apply_save_report(SaveReport report) {
  doc.store.adopt_write(report.writer);
  // The envelope it replaced is wiped and freed on the saving thread.
  doc.saving->discard(std::move(report.writer));
  if (report.copy_due && doc.store.backup_taken() && !doc.store.first_copy()) {
    // As for a write on this thread: the log keeps a trace, written with the next save.
    log("Copie automatique du fichier de données impossible avant l'enregistrement");
    doc.dirty = true;
  }
  if (report.result) {
    doc.save_retry_at.reset();
    // The file now holds the data, unless it changed meanwhile: the backups waiting for it go.
    start_waiting_backups();
    return;
  }
  const std::string failed = fmt::format("Enregistrement impossible : {}", report.result.error());
  fail_waiting_file_backups(failed);
  set_status(failed, StatusKind::Error);
  doc.dirty = true;
  doc.save_retry_at = now() + kSaveRetryDelay;
}

void App::save_in_background() {
  if (!doc.data || !doc.saving || doc.saving->busy()) return;
  // A store that writes nothing (demonstration, read-only) answers at once.
  if (!doc.store.path() || doc.store.read_only()) {
    if (save_data()) doc.save_retry_at.reset();
    return;
  }
  doc.data->ui = build_ui_state(nav);
  if (!doc.saving->copy_step(*doc.data, doc.dirty.revision(), kSnapshotSlice)) {
    if (waker) waker->request_repaint();  // the next slice in the next frame
    return;
  }
  // A backup still reading the data file holds the next write back.
  if (backups.file_read_pending()) return;
  const bool copy_due = first_copy_due(doc.store);
  // What changes from here on is written by the next write.
  doc.dirty = false;
  doc.saving->start(doc.store.writer(), copy_due);
}

bool App::save_data() {
  settle_background_save();
  UiState ui = build_ui_state(nav);
  if (!doc.data) {
    doc.dirty = false;
    return true;
  }
  doc.data->ui = std::move(ui);
  const bool copy_due = first_copy_due(doc.store);
  auto saved = doc.store.save(*doc.data);
  if (copy_due && doc.store.backup_taken() && !doc.store.first_copy()) {
    // The write goes on without its copy, and the store does not try again in this run: the
    // log keeps a trace, written with the next save.
    log("Copie automatique du fichier de données impossible avant l'enregistrement");
    doc.dirty = true;
    if (saved) return true;
  }
  if (saved) {
    doc.dirty = false;
    return true;
  }
  set_status(fmt::format("Enregistrement impossible : {}", saved.error()), StatusKind::Error);
  doc.dirty = true;
  return false;
}

bool App::save_with_status(std::string_view success) {
  if (!save_data()) return false;
  set_status(std::string(success), StatusKind::Info);
  return true;
}

void App::lock_vault() {
  if (!doc.store.encrypted()) return;
  if (!save_data()) {
    set_status("Verrouillage annulé : les modifications n'ont pas pu être enregistrées",
               StatusKind::Error);
    return;
  }
  // The backups asked for take the data before it goes.
  start_waiting_backups(true);
  if (doc.data) wipe_secrets(*doc.data);
  if (doc.saving) doc.saving->wipe();
  doc.data.reset();
  doc.entries.invalidate();
  doc.store.forget_key();
  nav.pending_delete.reset();
  nav.password_revealed = false;
  doc.lock_password.wipe();
  doc.lock_focus = true;
  // Nobody may finish changing the master password at a locked window, and no secret typed
  // into an open dialog outlives the lock.
  dialogs.wipe_secrets();
  dialogs.vault.edit.reset();  // a vault being edited is not shown again after unlocking
  transfer.wipe_secrets();
  backups.wipe_secrets();
  backups.editing_target.reset();
  backups.rclone_form.reset();
  wipe_text_edit_state(gui);
  // The Bitwarden vaults lock with the application: the next fetch unlocks them again.
  wipe_bitwarden_sessions();
  // What a recording showed is not left on screen, nor in memory, behind the lock.
  recordings.records_open = false;
  recordings.record_player.reset();
  // The windows that live outside the interface (RDP containers, embedded programs) are
  // hidden here, while the lock screen shows, once sessions exist.
}

std::array<float, 4> App::clear_color() const {
  // RGB (12, 12, 12) at alpha 180, premultiplied in linear light and back to gamma space:
  // (9, 9, 9, 180).
  return {9.0f / 255.0f, 9.0f / 255.0f, 9.0f / 255.0f, 180.0f / 255.0f};
}

void App::on_exit() {
  if (exited_) return;
  exited_ = true;
  // Quitting while the data file is being read: once it is, the shut-down goes on as usual
  // (the last session and the final write need the data).
  if (poll_open_document(doc, *clock, true)) document_opened();
  // Shut-down, in this order:
  //  1. the backups scheduled "at exit" start, and are awaited for 20 seconds at most;
  //  2. the replies still queued behind the AI's input are sent (the input itself is dropped),
  //     with 150 ms for them to leave;
  //  3. the open sessions' layout is kept as the workspace "Dernière session";
  //  4. video captures stop;
  //  5. sessions close and their vault leases are checked in (3 seconds at most);
  //  6. the AI-control discovery file is removed;
  //  7. the data set is saved.
  run_exit_backups();
  bool replied = false;
  for (AiInputItem& item : ai.ai_input) {
    if (!item.is_reply) continue;
    replied |= item.reply.send(std::move(item.value)).has_value();
  }
  ai.ai_input.clear();
  if (replied) std::this_thread::sleep_for(std::chrono::milliseconds(150));
  if (doc.data) {
    doc.data->last_session = snapshot_workspace(kLastSessionName);
    doc.dirty = true;
  }
  stop_videos_at_exit();
  capture.session_captures.clear();
  std::vector<CheckInHandle> check_ins;
  for (auto& s : sessions.sessions) {
    s->close(true);
    if (auto handle = release_session_lease(s->id)) check_ins.push_back(std::move(*handle));
  }
  await_check_ins(check_ins, std::chrono::seconds(3));
  // Only the process that started a control server wrote the discovery file.
  if (ai.control_server && ai.discovery_path) remove_discovery_file(*ai.discovery_path);
  // The write in flight ends first; then the whole data set is written once.
  if (doc.data) {
    save_data();
  } else {
    settle_background_save();
  }
}

}  // namespace calv
