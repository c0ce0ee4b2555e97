// Construction of the App and the re-application of the saved interface state.
#include <imgui.h>

#include "app/app.hpp"
#include "askpass/askpass_server.hpp"
#include "launch/temp_dir.hpp"
#include "model/activity_log.hpp"
#include "model/helpers.hpp"
#include "store/config_dir.hpp"
#include "theme/fonts.hpp"

namespace calv {

App::App(ShellCreateContext& shell, AppStart start, AppEnv env)
    : waker(shell.waker), clock(env.clock ? env.clock : &system_clock()) {
  gui = ImGui::GetCurrentContext();
  shot.screenshot_path = std::move(start.screenshot_path);

  // 1. Fonts.
  window.font_installer = env.install_fonts
                              ? env.install_fonts
                              : [](ImGuiContext* ctx, float raster) { install_fonts(ctx, raster); };
  window.font_installer(gui, window.fonts_raster);

  // 2. Working files that earlier runs' browser profiles and RDP files left behind go once
  // they are an hour old, on a thread of its own.
  start_temp_cleanup();
  // 3. The channels of the worker threads join with their workers.

  // 4. The data source: in the screenshot mode, demonstration data and nothing read, locked or
  // written.
  std::optional<std::filesystem::path> folder;
  if (!shot.on()) folder = env.config_dir ? env.config_dir() : config_dir();
  open_document(doc, folder, *clock);

  // 5. Where the JSON transfer window proposes to write.
  std::string documents = env.documents_dir ? env.documents_dir() : xdg_user_dir("DOCUMENTS");
  nav.transfer_path = (std::filesystem::path(documents) / "export-connexions.json").string();

  // 6. The timers of the housekeeping step join with its steps.
  window.reopen_pending = !shot.on();

  // 7. An ssh prompt arriving on the askpass bridge wakes the interface.
  askpass_set_waker(waker);

  // 8. AI control asked for on the command line.
  if (start.ai && !shot.on()) set_ai_control(true);

  // 9. Read-only window.
  if (doc.store.read_only()) {
    set_status(doc.store.read_only_reason(), StatusKind::Error);
  }

  // 10.
  apply_ui_state();

  if (shot.on()) {
    // 11. The demonstration picture shows an RDP entry selected and answering, and every
    // folder open.
    if (doc.data) {
      for (const Entry& e : doc.data->entries) {
        if (e.kind == EntryKind::Rdp) {
          nav.selected = e.id;
          sessions.reachability[e.id] = Reachability{Reachability::State::Reachable, 12, {}};
          break;
        }
      }
      for (const Entry& e : doc.data->entries) {
        if (e.kind == EntryKind::Folder) nav.expanded.insert(e.id);
      }
    }
  } else if (doc.data && doc.data->log.size() == 1) {
    // 12. Freshly created demonstration data: the first housekeeping step writes the file.
    doc.dirty = true;
  }
}

App::~App() = default;

void App::apply_ui_state() {
  if (!doc.data) return;
  calv::apply_ui_state(nav, *doc.data, doc.entries);
  if (!ai.ai_enabled && !shot.on() && doc.data->settings.ai_enabled) set_ai_control(true);
}

void App::set_status(std::string text, StatusKind kind) {
  window.status = Status{std::move(text), clock->now_mono(), kind};
}

void App::set_ai_control(bool on) {
  // The AI-control server starts and stops here once it exists; until then the flag is all
  // there is to switch.
  ai.ai_enabled = on;
}

void App::log(std::string text) {
  if (doc.data) log_activity(*doc.data, std::move(text), ai.ai_frame, *clock);
}

}  // namespace calv
