// Construction of the App and the re-application of the saved interface state.
#include <imgui.h>

#include "app/app.hpp"
#include "ai/discovery_file.hpp"
#include "askpass/askpass_server.hpp"
#include "base/os_error.hpp"
#include "session/record/record_sinks.hpp"
#include "launch/temp_dir.hpp"
#include "model/activity_log.hpp"
#include "model/helpers.hpp"
#include "session/x11/x11_window.hpp"
#include "store/config_dir.hpp"
#include "theme/fonts.hpp"

namespace calv {

App::App(ShellCreateContext& shell, AppStart start, AppEnv env)
    : waker(shell.waker), clock(env.clock ? env.clock : &system_clock()), observe_action(env.observe_action),
      open_external(env.open_external ? env.open_external : open_with_xdg_open) {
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

  // 3. Terminal sessions leave their text log and recording through these.
  sessions.records.open_text_log = [c = clock](const std::filesystem::path& dir, const std::string& name,
                                               const std::string& target) {
    return open_text_log_sink(dir, name, target, *c);
  };
  sessions.records.create_recorder = [c = clock](const std::filesystem::path& dir, std::string_view kind,
                                                 const std::string& name, const std::string& target,
                                                 const SecretKey* key) {
    return create_recorder_sink(dir, kind, name, target, key, *c);
  };

  // FreeRDP is looked for now, on a thread of its own: the first RDP opening finds it known.
  sessions.freerdp.refresh(repaint_request());

  // An opening bound to an external vault fetches on a thread of its own; a thread that
  // cannot start answers at once with the system's text.
  sessions.start_vault_fetch = [tx = sessions.vault_results.tx, w = waker](VaultFetchJob job) mutable {
    try {
      std::thread(vault_fetch_thread, LibraryWork(), std::move(job), tx, w).detach();
    } catch (const std::system_error& e) {
      (void)tx.send(VaultFetchResult{std::move(job.entry), job.stored, job.by_ai, job.reopen,
                                     std::unexpected(os_error_text(e.code().value()))});
      if (w) w->request_repaint();
    }
  };

  // 4. The data source: in the screenshot mode, demonstration data and nothing read, locked or
  // written.
  std::optional<std::filesystem::path> folder;
  if (!shot.on()) folder = env.config_dir ? env.config_dir() : config_dir();
  if (folder && env.open_in_background) {
    start_open_document(doc, *folder, waker, *clock, std::move(env.before_open));
  } else {
    open_document(doc, folder, *clock);
  }
  if (folder) ai.discovery_path = discovery_file_in(*folder);
  doc.saving = std::make_unique<BackgroundSave>(waker, std::move(env.before_save_write));

  // 5. Where the JSON transfer window proposes to write.
  // Asked once: main's answer is a future that gives its value a single time.
  documents_folder = env.documents_dir ? env.documents_dir() : xdg_user_dir("DOCUMENTS");
  nav.transfer_path = (std::filesystem::path(documents_folder) / "export-connexions.json").string();

  // 6. The timers of the housekeeping step: the start instant, the sleep detector's first
  // readings and the last activity.
  housekeeping.start_instant = clock->now_mono();
  housekeeping.last_activity = housekeeping.start_instant;
  housekeeping.suspend_check = SuspendCheck{0, clock->now_unix()};
  idle_ms = env.idle_ms ? env.idle_ms : [] { return x11_screen_saver_query(); };
  window.reopen_pending = !shot.on();

  // 7. An ssh prompt arriving on the askpass bridge wakes the interface.
  askpass_set_waker(waker);

  // 8. AI control asked for on the command line.
  if (start.ai && !shot.on()) set_ai_control(true);

  // 9, 10 and 12 (below) once the data file is read.
  if (!doc.opening) document_opened();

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
  }
}

App::~App() = default;

void App::document_opened() {
  if (doc.data && !doc.pending_log.empty()) {
    std::string first = std::move(doc.pending_log.front());
    doc.pending_log.erase(doc.pending_log.begin());
    log(std::move(first));
  }
  // 9. Read-only window.
  if (doc.store.read_only()) {
    set_status(doc.store.read_only_reason(), StatusKind::Error);
  }

  // 10.
  apply_ui_state();

  // 12. Freshly created demonstration data: the first housekeeping step writes the file.
  if (!shot.on() && doc.data && doc.data->log.size() == 1) doc.dirty = true;
}

void App::apply_ui_state() {
  if (!doc.data) return;
  calv::apply_ui_state(nav, *doc.data, doc.entries);
  if (!ai.ai_enabled && !shot.on() && doc.data->settings.ai_enabled) set_ai_control(true);
}

void App::set_status(std::string text, StatusKind kind) {
  window.status = Status{std::move(text), clock->now_mono(), kind};
}

void App::log(std::string text) {
  if (!doc.data) return;
  for (std::string& earlier : doc.pending_log) log_activity(*doc.data, std::move(earlier), false, *clock);
  doc.pending_log.clear();
  log_activity(*doc.data, std::move(text), ai.ai_frame, *clock);
}

}  // namespace calv
