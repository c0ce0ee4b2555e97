/*
 * Answers each call as an absent subsystem would: empty bodies, false or nullopt, with arguments
 * left untouched. collect_exit_backup_targets is the exception, as it reads real settings.
 */
#include "app/pending_subsystems.hpp"

#include "app/app.hpp"
#include "model/backup_dest.hpp"

namespace calv {

void clean_rdp_temp_files() {}

void askpass_set_waker(std::shared_ptr<Waker>) {}

bool start_ai_control_server(App&) { return false; }
void stop_ai_control_server(App&) {}
std::optional<std::string> ai_control_file_path() { return std::nullopt; }

// Keeps the order of the settings and returns an empty list when no target has the at-exit
// schedule.
std::vector<std::uint64_t> collect_exit_backup_targets(const Data& data) {
  std::vector<std::uint64_t> ids;
  for (const Target& t : data.settings.backup_targets) {
    if (t.schedule == schedule::kAtExit) ids.push_back(t.id);
  }
  return ids;
}

// No backup thread exists yet: nothing is started, so shut-down has nothing to await.
void start_backup(App&, std::uint64_t) {}

bool deliver_session_input(App&, std::uint64_t, const std::string&) { return false; }

std::optional<Workspace> snapshot_last_session(const App&) { return std::nullopt; }

void stop_all_videos(App&) {}

// With nullopt the caller has no thread to join, and the session passed in is not modified.
std::optional<std::thread> close_session_and_release_lease(App&, Session&) { return std::nullopt; }

void wipe_bitwarden_sessions() {}

void hide_outside_windows(App&) {}

bool session_exists(const App&, std::uint64_t) { return false; }

void open_workspace(App&, const Workspace&) {}

bool dock_tray_icon(App&, std::uint64_t) { return false; }

}  // namespace calv
