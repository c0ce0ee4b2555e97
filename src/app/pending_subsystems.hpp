// The calls start-up, the frame and shut-down make into subsystems that are not built yet
// (session launching, askpass, AI control, backups, vaults, video, the tray). Each does
// what "nothing is there yet" means for its caller: no temporary files to clean, no
// backup scheduled on close, no session to close, no tray to dock. When a subsystem lands,
// its function here is replaced by the real one and the callers stay as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/waker.hpp"
#include "model/data.hpp"
#include "model/workspace.hpp"

namespace calv {

class App;
struct Session;  // session launching

// Start-up clean-up of temporary files left by earlier runs (RDP files, askpass sockets).
void clean_rdp_temp_files();

// The askpass bridge wakes the interface when an ssh prompt arrives.
void askpass_set_waker(std::shared_ptr<Waker> waker);

// The AI-control server: started when AI control is switched on. Returns whether a server
// now runs.
bool start_ai_control_server(App& app);
void stop_ai_control_server(App& app);
// Where the server's discovery file lives, once one was written.
std::optional<std::string> ai_control_file_path();

// Backups whose schedule is "on close", and starting one on its thread.
std::vector<std::uint64_t> collect_exit_backup_targets(const Data& data);
void start_backup(App& app, std::uint64_t target_id);

// Delivers queued AI input to a session; false when the session is gone.
bool deliver_session_input(App& app, std::uint64_t session, const std::string& bytes);

// The open sessions' layout as the workspace "Dernière session"; none when no open session
// belongs to an entry.
std::optional<Workspace> snapshot_last_session(const App& app);

// Stops every running video capture.
void stop_all_videos(App& app);

// Closes one session; returns the check-in thread of its vault lease, when it had one.
std::optional<std::thread> close_session_and_release_lease(App& app, Session& session);

// Zeroes the cached Bitwarden session keys.
void wipe_bitwarden_sessions();

// Hides the windows that live outside the interface (RDP containers, embedded programs)
// while the lock screen shows; the sessions keep running.
void hide_outside_windows(App& app);

// Whether a session with this id is still open.
bool session_exists(const App& app, std::uint64_t session);

// Opens a saved workspace's tabs and panes.
void open_workspace(App& app, const Workspace& workspace);

// Docks the tray icon next to the main window; false when there is no tray.
bool dock_tray_icon(App& app, std::uint64_t main_window);

}  // namespace calv
