// The settings window and what its cards ask for: the frame's requests carried out after the
// cards, the guard on what the AI changed, the security switches applied and journalled, the
// file chooser of the program and folder rows, and the restore of an automatic copy of the
// data file.
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/dialogs/restore_confirm.hpp"
#include "app/settings/settings_dialog.hpp"
#include "app/settings/settings_guard.hpp"
#include "model/helpers.hpp"
#include "theme/theme.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

constexpr std::string_view kDemoPath = "(mémoire, mode démonstration)";

// The setting a chooser started from the settings fills.
std::string* picked_field(Settings& s, std::uint8_t kind) {
  switch (kind) {
    case picker_kind::LogFolder: return &s.term_log_dir;
    case picker_kind::SshClient: return &s.ssh_client;
    case picker_kind::VncViewer: return &s.vnc_viewer;
    case picker_kind::RustDeskProgram: return &s.rustdesk_path;
    default: return nullptr;
  }
}

}  // namespace

void App::show_settings() {
  SettingsState& st = settings_window;
  // A path chosen in an earlier frame goes into its setting.
  if (st.pick && doc.data) {
    PickPoll poll = poll_file_pick(*st.pick, *clock);
    const std::uint8_t kind = st.pick->kind.kind;
    if (poll.state != PickPoll::State::Pending) st.pick.reset();
    if (poll.state == PickPoll::State::Chosen) {
      if (std::string* field = picked_field(doc.data->settings, kind)) {
        *field = poll.path;
        doc.dirty = true;
      }
    }
    if (poll.state == PickPoll::State::Failed) set_status(poll.message, StatusKind::Error);
  }
  if (!st.open || !doc.data) return;
  Settings& s = doc.data->settings;

  // Before drawing: what the cards are shown, and in a frame the AI drives, the settings as
  // they were.
  std::optional<Settings> before;
  if (ai.ai_frame) before = s;
  SettingsView view;
  view.data_file = doc.store.path();
  view.data_path_text = view.data_file ? view.data_file->string() : std::string(kDemoPath);
  view.encrypted = doc.store.encrypted();
  if (st.category == SettingsCategory::Data) view.automatic_copies = doc.store.list_backups();
  for (CredentialChoice& c : credential_choices(*doc.data)) view.credential_choices.emplace_back(c.id, std::move(c.name));
  view.show_all_copies = st.show_all_copies;
  view.freerdp = &sessions.freerdp;
  view.backups_running = backups.running_backups;
  view.ui = &drawn.ui_elements;

  SettingsRequests rq;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const float z = std::max(zoom_factor(), 0.01f);
  const SettingsDialogAnswer answer = show_settings_dialog(st.category, s, rq, view, screen.x / z, screen.y / z);

  // After drawing, in this order.
  st.category = answer.category;
  if (answer.restart_monitoring) housekeeping.monitor_started.reset();
  if (rq.changed) doc.dirty = true;
  if (rq.assign_default_credentials)
    dispatch(act::AssignCredentials{std::pair<AssignScope, std::uint64_t>{AssignScope::Default, 0}});
  if (rq.new_vault_kind || rq.edit_vault) open_vault_dialog(rq.new_vault_kind, rq.edit_vault);
  // What only the person may start.
  if (!ai.ai_frame) {
    if (rq.export_all) dispatch(act::OpenExportAll{});
    if (rq.import_all) dispatch(act::OpenImportAll{});
    if (rq.new_target_kind) open_new_target(*rq.new_target_kind);
    if (rq.edit_target) open_target(*rq.edit_target);
    if (rq.backup_now) start_backup(*rq.backup_now);
    if (rq.restore_from_target) start_restore(*rq.restore_from_target);
  }
  // The AI may make the program stricter, never weaker.
  if (before) {
    std::vector<std::string_view> refused = refuse_weakening_settings(s, *before);
    const std::vector<std::string_view> refused_toggles = weakening_toggle_labels(rq.security_toggles);
    drop_weakening_toggles(rq.security_toggles);
    refused.insert(refused.end(), refused_toggles.begin(), refused_toggles.end());
    if (!refused.empty()) {
      // A field still being typed in would write its text back in the next frame.
      if (ImGui::GetActiveID() != 0) ImGui::ClearActiveID();
      std::string joined;
      for (std::string_view l : refused) {
        if (!joined.empty()) joined += ", ";
        joined += l;
      }
      log(fmt::format("Réglage de sécurité refusé à l'IA (elle peut renforcer, pas assouplir) : {}", joined));
      doc.dirty = true;
      set_status(fmt::format("{} réglage(s) refusé(s) à l'IA : elle peut renforcer la sécurité, pas l'assouplir",
                             refused.size()),
                 StatusKind::Warning);
    }
  }
  // The security switches, each journalled, the journal's own switch included: the line that
  // says it was switched off is its last.
  for (const SecurityToggle& t : rq.security_toggles) {
    bool* field = security_toggle_field(s, t.key);
    if (!field) continue;
    *field = t.value;
    const bool journal = s.activity_log;
    s.activity_log = true;
    log(fmt::format("Paramètre de sécurité : {} — {}", security_toggle_journal_label(t.key),
                    t.value ? "activé" : "désactivé"));
    s.activity_log = journal;
    doc.dirty = true;
  }
  if (rq.open_master_password) dispatch(act::OpenMasterPassword{});
  if (rq.transfer_mode) dispatch(act::OpenTransfer{*rq.transfer_mode == 1});
  if (rq.file_picker && !st.pick) {
    std::string field;
    if (const std::string* current = picked_field(s, *rq.file_picker)) field = *current;
    std::weak_ptr<Waker> w = waker;
    st.pick = start_file_picker(PickerKind{*rq.file_picker}, [w] {
      if (auto k = w.lock()) k->request_repaint();
    }, field, picker_folders(xdg_user_dir), *clock);
  }
  if (rq.import_kind) dispatch(act::ChooseImportSource{*rq.import_kind});
  if (rq.toggle_all_copies) st.show_all_copies = !st.show_all_copies;
  if (rq.backup_data_file) {
    save_data();
    if (doc.store.backup_now()) {
      set_status_str("Sauvegarde du coffre créée", StatusKind::Info);
    } else {
      set_status_str("Sauvegarde impossible", StatusKind::Warning);
    }
  }
  if (rq.restore_copy) st.pending_restore = std::move(rq.restore_copy);
  if (answer.close && !st.pending_restore) st.open = false;

  // The restore confirmation, over the settings window.
  if (!st.pending_restore) return;
  const RestoreAnswer r = show_restore_dialog(st.pending_restore->label);
  if (r.decision == Decision::No || (r.closed && r.decision == Decision::Undecided)) {
    st.pending_restore.reset();
    return;
  }
  if (r.decision != Decision::Yes) return;
  const CopyChoice copy = std::move(*st.pending_restore);
  st.pending_restore.reset();
  save_data();
  if (!doc.store.path()) {
    set_status_str("Restauration impossible : Mode démonstration", StatusKind::Warning);
    return;
  }
  if (auto restored = doc.store.restore_backup(copy.path); !restored) {
    set_status(fmt::format("Restauration impossible : {}", restored.error()), StatusKind::Warning);
    return;
  }
  LoadOutcome reopened = doc.store.reopen();
  if (auto* plain = std::get_if<load_outcome::Plain>(&reopened)) {
    doc.data = std::move(plain->data);
    doc.entries.invalidate();
    doc.dirty.replaced();
    nav.selected.reset();
    set_status(fmt::format("Sauvegarde du {} restaurée", copy.label), StatusKind::Info);
  } else if (std::holds_alternative<load_outcome::Encrypted>(reopened)) {
    doc.data.reset();
    doc.dirty = false;
    doc.lock_focus = true;
    st.open = false;
    set_status_str("Sauvegarde restaurée : saisissez son mot de passe maître", StatusKind::Info);
  } else if (auto* error = std::get_if<load_outcome::Error>(&reopened)) {
    set_status(fmt::format("Restauration impossible : {}", error->message), StatusKind::Warning);
  } else {
    set_status_str("Restauration impossible : fichier de données introuvable", StatusKind::Warning);
  }
}

}  // namespace calv
