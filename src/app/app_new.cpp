// Construction of the App and the re-application of the saved interface state.
#include <imgui.h>

#include <array>
#include <thread>

#include "app/app.hpp"
#include "app/pending_subsystems.hpp"
#include "model/helpers.hpp"
#include "store/config_dir.hpp"
#include "model/demo.hpp"
#include "theme/fonts.hpp"

namespace calv {

Clock::Mono start_instant() {
  static const Clock::Mono instant = std::chrono::steady_clock::now();
  return instant;
}

namespace {

std::int64_t mono_ms_since_start(const Clock& clock) {
  auto d = clock.now_mono() - start_instant();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : ms;
}

constexpr std::array<std::string_view, 7> kImportLabels = {
    "BeyondTrust", "mRemoteNG", "MobaXterm", "PuTTY", "Remmina", "OpenSSH", "Fichiers .rdp"};

}  // namespace

App::App(ShellCreateContext& shell, AppStart start, AppEnv env)
    : waker(shell.waker), clock(env.clock ? env.clock : &system_clock()) {
  (void)start_instant();
  gui = ImGui::GetCurrentContext();
  screenshot_path = std::move(start.screenshot_path);

  // 1. Fonts.
  font_installer = env.install_fonts ? env.install_fonts
                                     : [](ImGuiContext* ctx, float raster) { install_fonts(ctx, raster); };
  font_installer(gui, fonts_raster);

  // 2. Left-over temporary files of earlier runs go on a thread of their own: the window
  // must not wait for a slow disk.
  try {
    std::thread([] { clean_rdp_temp_files(); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the files simply stay until the next start.
  }

  // 3. The channels are members, created with the App.

  // 4. The data source.
  std::optional<std::filesystem::path> folder;
  if (!screenshot_path) folder = env.config_dir ? env.config_dir() : config_dir();
  if (!folder) {
    // Screenshot mode, or no configuration folder at all: demonstration data in memory,
    // a store without a path (nothing is read, locked or written).
    data = create_demo_data(*clock);
  } else {
    StoreOpen opened = Store::open(*folder / "donnees.json");
    store = std::move(opened.store);
    store.acquire_instance_lock();
    std::visit(
        [&](auto& outcome) {
          using T = std::decay_t<decltype(outcome)>;
          if constexpr (std::is_same_v<T, load_outcome::Plain>) {
            data = std::move(outcome.data);
          } else if constexpr (std::is_same_v<T, load_outcome::Encrypted>) {
            // Waiting for the master password: the lock screen asks for it.
          } else if constexpr (std::is_same_v<T, load_outcome::Missing>) {
            // The store keeps its path: the first save creates the file.
            data = create_demo_data(*clock);
          } else {
            // Shown on the lock screen; the file is never written while no data is loaded.
            load_error = outcome.message;
          }
        },
        opened.outcome);
  }

  // 5. Where the JSON transfer window proposes to write.
  std::string documents = env.documents_dir ? env.documents_dir() : xdg_user_dir("DOCUMENTS");
  transfer_path = (std::filesystem::path(documents) / "export-connexions.json").string();

  // 6. Timers.
  last_activity = clock->now_mono();
  suspend_check = {mono_ms_since_start(*clock), clock->now_unix()};
  reopen_pending = !screenshot_path.has_value();

  // 7. An ssh prompt arriving on the askpass bridge wakes the interface.
  askpass_set_waker(waker);

  // 8. AI control asked for on the command line.
  if (start.ai && !screenshot_path) set_ai_control(true);

  // 9. Read-only window.
  if (store.read_only()) {
    set_status(store.read_only_reason(), StatusKind::Error);
  }

  // 10.
  apply_ui_state();

  if (screenshot_path) {
    // 11. The demonstration picture shows an RDP entry selected and answering, and every
    // folder open.
    if (data) {
      for (const Entry& e : data->entries) {
        if (e.kind == EntryKind::Rdp) {
          selected = e.id;
          reachability[e.id] = Reachability{Reachability::State::Reachable, 12, {}};
          break;
        }
      }
      for (const Entry& e : data->entries) {
        if (e.kind == EntryKind::Folder) expanded.insert(e.id);
      }
    }
  } else if (data && data->log.size() == 1) {
    // 12. Freshly created demonstration data: the first housekeeping step writes the file.
    dirty = true;
  }
}

App::~App() = default;

void App::apply_ui_state() {
  if (!data) return;
  const UiState& ui = data->ui;
  if (!ui.expanded.empty()) {
    expanded = ui.expanded;
  } else {
    for (const Entry& e : data->entries) {
      if (e.kind == EntryKind::Folder && !e.parent) expanded.insert(e.id);
    }
  }
  if (ui.selected) {
    for (const Entry& e : data->entries) {
      if (e.id == *ui.selected) {
        selected = e.id;
        break;
      }
    }
  }
  nav_section = ui.nav < 4 ? ui.nav : 0;
  ribbon_tab = ui.ribbon < 4 ? ui.ribbon : 0;
  nav_shown = !ui.hide_nav;
  if (ui.quick_kind) quick_kind = *ui.quick_kind;
  for (std::string_view label : kImportLabels) {
    auto it = ui.import_paths.find(std::string(label));
    if (it != ui.import_paths.end() && !it->second.empty()) import_paths[it->first] = it->second;
  }
  if (!ui.transfer_path.empty()) transfer_path = ui.transfer_path;
  sftp_dirs = ui.sftp_dirs;
  if (!ai_enabled && !screenshot_path && data->settings.ai_enabled) set_ai_control(true);
}

void App::set_status(std::string text, StatusKind kind) {
  status = Status{std::move(text), clock->now_mono(), kind};
}

void App::set_ai_control(bool on) {
  if (on == ai_enabled) return;
  if (on) {
    ai_enabled = true;
    if (start_ai_control_server(*this)) ai_server_started = true;
  } else {
    ai_enabled = false;
    stop_ai_control_server(*this);
  }
}

}  // namespace calv
