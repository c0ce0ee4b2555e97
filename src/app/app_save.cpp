// Saving the data file, locking the vault and the ordered shut-down.
#include <time.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sodium.h>

#include "app/app.hpp"
#include "app/pending_subsystems.hpp"
#include "model/credentials.hpp"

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

}  // namespace

UiState App::build_ui_state() const {
  UiState ui;
  ui.expanded = expanded;
  ui.selected = selected;
  ui.nav = nav_section;
  ui.hide_nav = !nav_shown;
  ui.ribbon = ribbon_tab;
  ui.quick_kind = quick_kind;
  ui.import_paths = import_paths;
  ui.transfer_path = transfer_path;
  ui.sftp_dirs = sftp_dirs;
  return ui;
}

bool App::save_data() {
  UiState ui = build_ui_state();
  if (!data) {
    dirty = false;
    return true;
  }
  data->ui = std::move(ui);
  auto saved = store.save(*data);
  if (saved) {
    dirty = false;
    return true;
  }
  set_status(fmt::format("Enregistrement impossible : {}", saved.error()), StatusKind::Error);
  dirty = true;
  return false;
}

bool App::save_with_status(std::string_view success) {
  if (!save_data()) return false;
  set_status(std::string(success), StatusKind::Info);
  return true;
}

void App::lock_vault() {
  if (!store.encrypted()) return;
  if (!save_data()) {
    set_status("Verrouillage annulé : les modifications n'ont pas pu être enregistrées",
               StatusKind::Error);
    return;
  }
  if (data) wipe_secrets(*data);
  wipe_bitwarden_sessions();
  data.reset();
  store.forget_key();
  editor.reset();
  pending_delete.reset();
  lock_password.wipe();
  password_revealed = false;
  // Nobody may finish changing the master password at a locked window, and no secret typed
  // into an open dialog outlives the lock.
  master.wipe();
  for (AskPrompt& p : ask_prompts) p.answer.wipe();
  wipe_text_edit_state(gui);
  hide_outside_windows(*this);
}

std::array<float, 4> App::clear_color() const {
  // RGB (12, 12, 12) at alpha 180, premultiplied in linear light and back to gamma space:
  // (9, 9, 9, 180).
  return {9.0f / 255.0f, 9.0f / 255.0f, 9.0f / 255.0f, 180.0f / 255.0f};
}

void App::handle_backup_result(BackupResult result) {
  running_backups.erase(result.target);
}

void App::on_exit_backups() {
  if (!data) return;
  std::vector<std::uint64_t> targets = collect_exit_backup_targets(*data);
  for (std::uint64_t id : targets) start_backup(*this, id);
  if (targets.empty()) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!running_backups.empty() && std::chrono::steady_clock::now() < deadline) {
    auto r = backup_results.rx.recv_timeout(std::chrono::milliseconds(200));
    if (r) {
      handle_backup_result(std::move(*r));
      while (auto more = backup_results.rx.try_recv()) handle_backup_result(std::move(*more));
    } else if (r.error() == RecvError::Disconnected) {
      break;
    }
  }
}

void App::on_exit_ai_input() {
  bool delivered = false;
  while (!ai_input.empty()) {
    AiInputItem item = std::move(ai_input.front());
    ai_input.pop_front();
    if (item.for_session && deliver_session_input(*this, item.session, item.bytes)) delivered = true;
  }
  if (delivered) {
    timespec left{0, 150'000'000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
}

void App::on_exit_last_layout() {
  std::optional<Workspace> last = snapshot_last_session(*this);
  if (data) data->last_session = std::move(last);
}

void App::on_exit_sessions() {
  std::vector<std::thread> check_ins;
  for (auto& s : sessions) {
    if (!s) continue;
    if (auto t = close_session_and_release_lease(*this, *s)) check_ins.push_back(std::move(*t));
  }
  if (check_ins.empty()) return;
  // The check-in threads are only watched: they report completion by ending. Each is
  // detached with a shared flag so that a slow one can be left behind after 3 seconds.
  auto done = std::make_shared<std::atomic<std::size_t>>(0);
  std::size_t n = check_ins.size();
  for (auto& t : check_ins) {
    std::thread([t = std::move(t), done]() mutable {
      t.join();
      done->fetch_add(1);
    }).detach();
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (done->load() < n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void App::on_exit_ai_file() {
  if (!ai_server_started) return;
  if (auto path = ai_control_file_path()) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
  }
}

void App::on_exit() {
  if (exited_) return;
  exited_ = true;
  on_exit_backups();
  on_exit_ai_input();
  on_exit_last_layout();
  stop_all_videos(*this);
  on_exit_sessions();
  on_exit_ai_file();
  if (data) save_data();
}

}  // namespace calv
