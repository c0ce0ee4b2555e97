// The App: the one record the window shell drives. It holds one plain state record per area
// of the window, each defined in the folder of its area next to the code that draws or runs
// it:
//   document/    the data set, its store, the unsaved-changes flag, the lock screen
//   nav/         selection, open folders, the navigation panel, the saved paths
//   central/     the central area
//   ribbon/      the ribbon
//   window/      the status line and bar, the close request, theme, zoom and fonts
//   sessions/    reachability answers and the session full-screen mode
//   dialogs/     one record per dialog
//   settings/    the settings window
//   ai/          AI control and its virtual input
//   screenshot/  the screenshot demonstration mode
//   frame/       panel containers and the record of what the last frame drew
// Panels and dialogs take their own state, const access to what they read and the list of
// actions they may emit; only the App's own methods (construction, the frame, the dispatcher,
// the housekeeping step, saving and shut-down, in the app_*.cpp files here) see the whole App.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/action.hpp"
#include "app/ai/ai_state.hpp"
#include "app/backup_ui/backup_state.hpp"
#include "app/backup_ui/transfer_state.hpp"
#include "app/capture/capture_state.hpp"
#include "app/ai/data_tools.hpp"
#include "app/dialogs/dialogs.hpp"
#include "app/document/document.hpp"
#include "app/frame/frame_record.hpp"
#include "app/housekeeping/housekeeping_state.hpp"
#include "app/nav/nav_state.hpp"
#include "app/open_with.hpp"
#include "app/palette/palette_state.hpp"
#include "app/records/records_dialog.hpp"
#include "app/ribbon/ribbon.hpp"
#include "app/settings/settings_state.hpp"
#include "app/screenshot/screenshot_state.hpp"
#include "app/sessions/sessions_state.hpp"
#include "app/sftp/sftp_state.hpp"
#include "app/window/tray_bridge.hpp"
#include "app/window/window_state.hpp"
#include "app/workspace/mosaic_state.hpp"
#include "base/clock.hpp"
#include "base/waker.hpp"
#include "launch/open_entry.hpp"
#include "shell/shell_client.hpp"

struct ImGuiContext;

namespace calv {

struct PanelCutter;
struct PaneView;

// What main hands to the App: the two values the creator callback holds.
struct AppStart {
  std::optional<std::string> screenshot_path;
  bool ai = false;
};

// What tests replace.
struct AppEnv {
  const Clock* clock = &system_clock();
  // Installs the fonts on the GUI context, rasterised at the given pixels per point; the
  // theme's fontconfig installation by default. Called again when the zoom changes, so the
  // text stays sharp.
  std::function<void(ImGuiContext*, float)> install_fonts;
  // The user's documents folder; xdg_user_dir("DOCUMENTS") by default.
  std::function<std::string()> documents_dir;
  // The configuration folder; config_dir() by default.
  std::function<std::optional<std::filesystem::path>()> config_dir;
  // Sees every action a panel hands to the dispatcher, before it is carried out; false keeps
  // it from being carried out (tests of what the panels ask for).
  std::function<bool(const Action&)> observe_action;
  // The X server's milliseconds since the last user input; x11_screen_saver_query by default.
  std::function<std::optional<std::uint32_t>()> idle_ms;
  // Runs on the saving thread before each background write (tests hold a write there).
  std::function<void()> before_save_write;
  // Hands a file to the desktop's default application (tests watch it).
  std::function<void(const std::string&)> open_external = open_with_xdg_open;
  // The data file is read and parsed on a worker thread while the first frames draw (the
  // window); otherwise before the constructor returns.
  bool open_in_background = false;
  // Runs on that thread before it reads the file (tests hold the opening there).
  std::function<void()> before_open;
};

class App final : public ShellClient {
 public:
  // Never fails: every problem becomes a state of the App.
  App(ShellCreateContext& shell, AppStart start, AppEnv env = {});
  ~App() override;

  // ---- the shell's table of operations ----
  void update(ShellFrame& frame) override;
  void save() override {}  // the App writes its data itself
  void on_exit() override;
  std::array<float, 4> clear_color() const override;
  std::chrono::milliseconds auto_save_interval() const override { return std::chrono::seconds(30); }
  bool persist_gui_memory() const override { return true; }
  void raw_input_hook(FrameInput& input) override;
  void on_screenshot(const std::shared_ptr<const RgbaImage>& image) override;

  // ---- state ----
  // Copies the saved interface state of the loaded data into the App (at start and after
  // every unlock).
  void apply_ui_state();
  // What follows the opening of the data file: the log line kept from before, the read-only
  // notice, the saved interface state, and the first write of fresh demonstration data. At
  // construction, or at the frame that takes the outcome of a background opening.
  void document_opened();
  // Writes the data set now, on this thread, after the background write in flight (the lock,
  // the master password and the shut-down need the file written before they go on).
  bool save_data();
  // The housekeeping step's write: copies the data set a slice per frame, then writes it on
  // the saving thread; nothing while a write is in flight.
  void save_in_background();
  // Waits for the background write in flight, if any, and takes its outcome.
  void settle_background_save();
  // Takes the outcome of an ended background write: the store's state, the failure's
  // message and retry.
  void apply_save_report(SaveReport report);
  // Saves, then shows `success` as information only when the save worked; a failed save
  // keeps its own error on the status line.
  bool save_with_status(std::string_view success);
  void lock_vault();
  void set_status(std::string text, StatusKind kind);
  void set_status_str(std::string_view text, StatusKind kind) { set_status(std::string(text), kind); }
  void set_ai_control(bool on);
  // ---- AI control (app_ai.cpp) ----
  // Takes the control server's requests and answers each (end of frame).
  void answer_ai_requests(ShellFrame& frame);
  void handle_ai_request(AiRequest request, ShellFrame& frame);
  // Sends this frame's window picture to the screenshot requests waiting for one.
  void answer_ai_screenshots(ShellFrame& frame);
  // The AI's pointer with its "IA" badge, above everything, fading out after its last request.
  void draw_ai_pointer(ShellFrame& frame);
  // Masks every password shown in clear, before a picture goes to the AI.
  void hide_passwords_for_ai();
  // Appends a line to the activity log, marked as the AI's when this frame's input came from
  // the AI. Nothing without data.
  void log(std::string text);
  void dispatch(const Action& action);
  // The master-password dialog may set or remove protection only while data is loaded.
  bool master_password_change_allowed() const { return doc.data.has_value(); }
  // Housekeeping after the panels and dialogs (app_tick.cpp).
  void tick();
  // Starts one reachability probe of the entry (app_probe.cpp).
  void test_connection(const Entry& entry, std::uint64_t timeout_ms);
  // The main window's keyboard shortcuts (app_shortcuts.cpp).
  void handle_shortcuts();

  Clock::Mono now() const { return clock->now_mono(); }

  // ---- opening, reopening and closing sessions (app_sessions.cpp) ----
  void open_entry(Entry entry);
  bool needs_credential_prompt(const Entry& entry) const;
  void ask_credentials(Entry entry, bool stored, std::vector<Entry> further, bool folder,
                       std::uint64_t folder_id);
  void open_session(Entry entry, bool stored, std::optional<ResolvedCredentials> override);
  // The opening once its gate, vault and FreeRDP lookup have passed: credentials, launch,
  // the new session's tab.
  void launch_session(Entry entry, bool stored, std::optional<ResolvedCredentials> override);
  // What a helper thread calls when it has something for the next frame.
  std::function<void()> repaint_request() const;
  // Reconnects a session in place. One bound to an external vault asks the vault again first
  // (what the previous connection obtained is given back); the fetched credentials come back
  // here as `fetched`, with no access gate passed a second time.
  void reopen_session(std::uint64_t id, std::optional<ResolvedCredentials> fetched = std::nullopt);
  void close_session(std::uint64_t id);
  void quick_connect();
  // Session::poll of every session, then the end handling of those that ended (the
  // housekeeping step calls it).
  void poll_sessions();
  // Gives back what the session's vault fetch obtained (once; nothing when it holds nothing).
  // The handle of the Password Safe check-in it started, if any.
  std::optional<CheckInHandle> release_session_lease(std::uint64_t session_id);
  // Resumes the openings whose vault fetch has answered (housekeeping step).
  void take_vault_results();
  // The RDP openings that waited for the FreeRDP lookup, once it has answered.
  void resume_rdp_openings();
  // Takes what a vault fetch left for the opening of `working` out of `vault_leases`; a signed
  // certificate joins the extra arguments of ssh.
  std::optional<VaultLease> take_fetched_lease(Entry& working);
  // Starts the fetch of `entry`'s credentials from `vault` for an opening (or, with `reopen`,
  // the reconnection of that session); false when one already runs for the entry.
  bool start_vault_fetch(ResolvedVaultRef vault, Entry entry, std::optional<std::string> reason, bool stored,
                         std::optional<std::uint64_t> reopen);

  // ---- the vault connection dialog (app_vaults.cpp) ----
  // Opens it on a new connection of `kind` or on a copy of the connection `id`.
  void open_vault_dialog(std::optional<VaultKind> kind, std::optional<std::uint64_t> id);
  void show_vault_dialog();
  // The file-transfer panel beside an SSH session (app_sftp.cpp).
  void open_sftp_panel(std::uint64_t session);
  // Closes and drops the session's panel; false when it had none.
  bool close_sftp_panel(std::uint64_t session);
  // Starts the file chooser whose files go to the session's panel.
  void choose_sftp_upload(std::uint64_t session);
  // Once per frame: polls every panel, drops those of closed sessions, remembers their
  // folders and hands the chosen upload files over.
  void poll_sftp_panels(ShellFrame& frame);
  // Draws the session's panel in `rect` (ImGui units); false when it has none. The session
  // pane calls it for the part of the pane sftp_panel_rect gives.
  bool draw_sftp_panel(std::uint64_t session, Rect rect, std::vector<Action>& actions);
  void open_downloads_folder();
  Session* find_session(std::uint64_t id) const;
  // The effective sensitivity of the stored entry with this id; 0 for a temporary entry.
  std::uint8_t stored_sensitivity(std::uint64_t entry_id) const;
  // The rule for a sensitive or critical entry without a pass: the AI may open it when the
  // settings allow (logged), never a critical one; otherwise it waits at the gate. True when
  // the opening goes on; `entry` and `override` are taken when it is queued.
  bool sensitive_opening_allowed(Entry& entry, std::optional<ResolvedCredentials>& override, bool stored,
                                 std::uint8_t level);
  // What open_entry_session needs of the window for a session with this id.
  OpenContext open_context(std::uint64_t session_id);
  // The text log and recording of a new or reopened terminal session, as the settings and
  // the entry's sensitivity ask.
  void start_term_records(Session& session, std::uint8_t sensitivity);
  // Captures and screenshots (app_capture.cpp). The recording policy's capture of a
  // graphical session; videos of the window (no target) or of one session, whose stop
  // reports through a worker (the AI's reply then too); the housekeeping of videos; session
  // screenshots, written by a worker.
  void start_session_capture(Session& session, std::uint8_t sensitivity);
  Result<std::string> start_video(std::optional<std::uint64_t> target);
  Result<void> stop_video(std::optional<std::uint64_t> target, std::optional<OneShotSender<AiJson>> reply);
  void toggle_video(std::optional<std::uint64_t> target);
  void reap_finished_videos();
  // Where a session video films, in pixels (`factor` per point): the session's last drawn
  // rectangle while it is drawn, else the empty rectangle, for which no picture is taken.
  CropRect session_crop(std::uint64_t session, float factor) const;
  // A graphical session's own picture: the VNC frame buffer, FreeRDP's window, the embedded
  // program's window; none for a terminal, or while the window is missing or hidden.
  std::optional<RgbaImage> session_picture(const Session& session) const;
  void ai_session_screenshot(std::uint64_t session, std::optional<OneShotSender<AiJson>> reply);
  void save_session_screenshot(std::uint64_t session, RgbaImage picture, std::optional<OneShotSender<AiJson>> reply);
  void collect_capture_results();
  void serve_pending_session_shot(ShellFrame& frame);
  void stop_videos_at_exit();

  // ---- prompts answered while a connection waits (app_prompts.cpp) ----
  // Answers the askpass requests from the asking sessions' secrets, or queues them for the
  // ssh prompt dialog.
  void route_askpass_requests();
  // The access gate, the sort confirmation and the RustDesk notice (data loaded only).
  void show_gate_dialogs();
  // The credential prompt, then the ssh prompt.
  void show_prompt_dialogs();
  // Ends the first gated opening: granted, it opens with its one-time pass; else dropped.
  void finish_access_gate(bool granted);
  // The credential-assignment dialog, opened on the tree's selection or on the preset
  // target (nothing without data); and its frame step, applying what its footer reported
  // (app_assign.cpp).
  void open_assign_credentials(const std::optional<std::pair<AssignScope, std::uint64_t>>& preset);
  void show_assign_dialog();
  // The type-text dialog of a session, and the typing it asks for (app_type_text.cpp).
  void show_type_text();

  // ---- creating, changing and deleting entries; protecting the data (app_editor.cpp) ----
  // The entry editor, then its save when asked: the checks, then the entry stored.
  void show_entry_editor();
  void save_editor_entry();
  // The delete confirmation of NavState::pending_delete and the deletion it allows.
  void show_delete_dialog();
  void show_generator_dialog();
  void show_master_dialog();
  // The settings window, the requests of its cards and the restore of an automatic copy
  // (app_settings.cpp).
  void show_settings();
  // Shortcuts, about, the AI-control help and the AI authorisation.
  void show_info_dialogs();
  // ---- backups to outside destinations (app_backup.cpp, app_backup_dialogs.cpp) ----
  // One backup of the destination now: nothing while one runs for it; a refusal (plain data
  // not allowed) is recorded at once as a failed backup.
  void start_backup(std::uint64_t id);
  // Fetches the destination's latest copy on a thread; the import dialog then opens on it.
  void start_restore(std::uint64_t id);
  void handle_backup_result(BackupOutcome outcome);
  // The waiting backups whose bytes are ready start: the copy of the data set goes on for a
  // slice of this frame, and the data file is sent once the writes caught up with the data.
  // With `at_once` (lock, shut-down) the copy is taken whole and the file written first, so
  // that none is left waiting.
  void start_waiting_backups(bool at_once = false);
  // The waiting backups of the data file fail with `why` (its write failed).
  void fail_waiting_file_backups(const std::string& why);
  // Housekeeping: the outcomes that arrived, then the due backups every 300 seconds.
  void collect_backups();
  // Shut-down: the backups "at exit", awaited 20 seconds at most.
  void run_exit_backups();
  // The destination dialog and the rclone remote creation dialog (data loaded only).
  void show_backup_dialogs();
  // Opens the destination dialog on a new destination of this kind, or on a copy of one.
  void open_new_target(TargetKind kind);
  void open_target(std::uint64_t id);
  // ---- moving the data set between computers (app_transfer.cpp) ----
  // The whole-set export dialog with its default path; the import dialog in `state` (empty
  // from the menu, holding fetched bytes for a restore).
  void open_export_all();
  void open_import_all(ImportAllState state);
  // The JSON transfer window in a mode; the result line goes when the mode changes.
  void open_transfer(bool import_mode);
  // The chooser started by one of these dialogs: its answer goes to the dialog's path.
  void poll_transfer_pick();
  // "export_all" and "import_all", each applied in the same frame (data loaded only).
  void show_whole_set_dialogs();
  // "transfer", applied in the same frame (data loaded only).
  void show_transfer_window();
  // The recordings dialog (app_records.cpp): opening it from the ribbon, and its frame step.
  void open_records_dialog();
  void show_records_dialog_step(ShellFrame& frame);
  // ---- importing other tools' sessions (app_import.cpp) ----
  // Reads the tool's files at `path_text` and brings their sessions into the tree: the
  // summary, or the error (the data unchanged). The import dialog and the AI call it.
  Result<std::string> import_sessions(ImportSource tool, std::string_view path_text);
  // The records a parse found, applied as import_sessions does after its parse.
  Result<std::string> apply_import_result(ImportSource tool, ParseResult parsed);
  // The path remembered for the tool, its usual place the first time.
  std::string import_path(ImportSource tool);
  // The import dialog while a tool is chosen; its parse runs on a thread of its own.
  void show_import_dialog();
  // ---- the AI's data tools (app_ai_data.cpp) ----
  // One data tool ("list_entries", "create_entry", "import_sessions" …) with the request's
  // arguments. The data must be loaded; the caller sets the AI's frame flag around the call.
  AiToolAnswer handle_ai_data_tool(std::string_view cmd, const nlohmann::json& args);
  // ---- pane layout and workspaces (app_layout.cpp) ----
  // Carries out the pane and workspace variants of Action; false for every other variant.
  bool apply_layout_action(const Action& action);
  void show_session_in_pane(std::uint64_t id);
  void after_session_closed(std::uint64_t id);
  void leave_mosaic();
  // Where a newly opened session goes: it becomes the shown tab and, with the mosaic on,
  // takes the first empty pane (or the active one). open_session calls it.
  void place_new_session(std::uint64_t id);
  std::optional<Workspace> snapshot_workspace(std::string name) const;
  void open_workspace(const Workspace& w);
  // The first frame with data: the last session is reopened when the settings ask for it.
  void reopen_last_session_once();
  // The shown session when the main view is an open session.
  std::optional<std::uint64_t> shown_session() const;
  void show_session_tab(std::uint64_t id);
  void end_session_fullscreen();
  // What the session panes read and write (app_panes.cpp).
  PaneView pane_view();

  // ---- the ribbon and the command palette (app_ribbon.cpp, app_palette.cpp) ----
  // Draws the ribbon panel and its bottom rule, carries out what the ribbon asked for and
  // returns its actions for the dispatcher.
  std::vector<Action> draw_ribbon(ShellFrame& frame, PanelCutter& cut);
  // Builds the palette's results, draws it and runs the chosen row (data loaded only).
  void run_command_palette(ShellFrame& frame);
  // Opens the palette with an empty query on its first row.
  void open_command_palette();
  void tray_frame_start(ShellFrame& frame);
  void handle_tray_event(const TrayEvent& event);

  // ---- state by area ----
  DocumentState doc;
  NavState nav;
  SessionsState sessions;
  SftpState sftp;
  MosaicState mosaic;
  DialogsState dialogs;
  RecordsDialogState recordings;
  RibbonState ribbon;
  PaletteState command_palette;
  SettingsState settings_window;
  WindowState window;
  TrayBridgeState tray;
  AiState ai;
  ScreenshotState shot;
  FrameRecord drawn;  // what the frame drew
  HousekeepingState housekeeping;
  TransferState transfer;
  BackupState backups;
  CaptureState capture;

  // ---- context ----
  ImGuiContext* gui = nullptr;
  std::shared_ptr<Waker> waker;
  const Clock* clock = &system_clock();
  std::function<bool(const Action&)> observe_action;
  std::function<std::optional<std::uint32_t>()> idle_ms;
  std::string documents_folder;  // the user's documents folder, asked once at start
  std::function<void(const std::string&)> open_external;
  // The frame being run, during update only (viewport commands of dispatched actions).
  ShellFrame* frame_now = nullptr;

 private:
  void draw_locked_branch(ShellFrame& frame);
  // While the data file is read on its worker thread: the window's background, nothing on it.
  void draw_opening_branch();
  void draw_fullscreen_branch(ShellFrame& frame);
  void draw_normal_branch(ShellFrame& frame);
  void draw_status_bar(ShellFrame& frame, PanelCutter& cut);
  // The central panel's body: the tab strip, then the dashboard or the session area; and
  // the session full-screen panel (app_panes.cpp).
  void draw_central_body(std::vector<Action>& actions);
  void draw_fullscreen_body(std::vector<Action>& actions);
  void layout_frame_start();
  void layout_frame_end(ShellFrame& frame);
  // The sessions shown in windows of their own (app_detached.cpp), and the way back.
  void show_detached_windows(ShellFrame& frame);
  void return_to_tab(std::uint64_t session);
  // End of frame: hides the outside windows of the sessions no view drew, and hands the
  // keyboard focus to the outside window each of the frame's presses (ev::ServerPress) landed
  // on, or back to the window for a press elsewhere in it.
  void hide_undrawn_outside_windows();
  void focus_embedded_windows(const FrameInput& input);
  // Starts hearing the presses inside the window once its X11 id is known, or when it changes
  // (nothing without XInput 2); the raw-input hook moves what it heard into the frame's input.
  void watch_window_presses();
  // Tells the press watch which windows of their own are shown (`sessions.detached_x11`).
  void watch_detached_window_presses();
  void take_window_presses(FrameInput& input);
  void dispatch_all(std::vector<Action>& actions);
  void screenshot_setup();
  // Copies into the window's picture (pixels, `ppp` per point) the outside windows of the
  // sessions drawn in this frame (FreeRDP, embedded programs), as the screen shows them over
  // the window.
  void paint_outside_windows(RgbaImage& picture, float ppp) const;
  void ok_hello(OneShotSender<AiJson>& reply, bool allowed);
  void show_cred_prompt_dialog();
  void show_ask_prompt_dialog();
  void run_export_all();
  void run_import_all();
  // Saves the current data and takes an automatic copy of the file, which a replacement of
  // the whole data set needs first; the reason when either cannot be done.
  std::optional<std::string> keep_state_before_replacing();
  void replace_data_set(Data imported, const std::string& source);
  void add_data_set(Data imported, const std::string& source);
  void start_transfer_pick(std::uint8_t kind, std::string_view field);
  bool exited_ = false;
};

}  // namespace calv
