// The App: the one record the window shell drives. It owns the loaded data set, the store
// of the data file, the sessions, the interface state of every panel and dialog, the
// channels of the worker threads and the flags the frame reads. Its methods live in one
// file per concern: construction (app_new.cpp), saving and shut-down (app_save.cpp), the
// frame (app_frame.cpp), the close request (app_close.cpp), the panels (panels.cpp), the
// screenshot mode (screenshot_mode.cpp), housekeeping (app_tick.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/action.hpp"
#include "app/app_types.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/secret.hpp"
#include "base/waker.hpp"
#include "model/data.hpp"
#include "model/workspace.hpp"
#include "shell/shell_client.hpp"
#include "store/store.hpp"
#include "ui/ui_elements.hpp"

struct ImGuiContext;

namespace calv {

// Records of later subsystems, held by pointer until they exist.
struct Session;
struct SftpPanel;
struct VideoCapture;
struct EntryEditor;
struct VaultLease;
struct ControlServer;
struct FilePicker;
struct PanelCutter;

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
};

// One queued item of the AI's virtual input.
struct AiInputItem {
  bool for_session = false;  // false: a batch of interface events
  std::uint64_t session = 0;
  std::string bytes;                // for a session: what goes to its input
  std::vector<InputEvent> events;   // a batch: pointer and keyboard events for the window
};

// Which of the three frame branches ran (for the status of the window and its tests).
enum class FrameBranch : std::uint8_t { Locked, Fullscreen, Normal };

class App final : public ShellClient {
 public:
  // App::new: never fails; every problem becomes a state of the App.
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
  void apply_ui_state();
  UiState build_ui_state() const;
  bool save_data();
  // Saves, then shows `success` as information only when the save worked; a failed save
  // keeps its own error on the status line.
  bool save_with_status(std::string_view success);
  void lock_vault();
  void set_status(std::string text, StatusKind kind);
  void set_ai_control(bool on);
  void dispatch(const Action& action);
  // The master-password dialog may set or remove protection only while data is loaded.
  bool master_password_change_allowed() const { return data.has_value(); }
  // Housekeeping (the save step; the other steps come with their subsystems).
  void tick();

  Clock::Mono now() const { return clock->now_mono(); }
  bool data_locked() const { return !data.has_value(); }

  // ---- Data and storage ----
  std::optional<Data> data;
  Store store;
  bool dirty = false;
  std::optional<std::string> load_error;
  SecretString lock_password;

  // ---- Selection and navigation ----
  std::optional<std::uint64_t> selected;
  std::optional<std::uint64_t> pending_delete;
  std::set<std::uint64_t> expanded;
  MainView main_view;
  std::uint8_t nav_section = 0;
  bool nav_shown = true;
  std::uint8_t ribbon_tab = 0;
  EntryKind quick_kind = EntryKind::Rdp;
  std::string quick_input;
  bool password_revealed = false;
  std::map<std::string, std::string> import_paths;
  std::string transfer_path;
  std::map<std::uint64_t, std::string> sftp_dirs;
  float nav_width = 300;  // points, resizable 220..560

  // ---- Sessions and layout ----
  std::vector<std::shared_ptr<Session>> sessions;
  std::uint64_t next_session_id = 1;
  std::optional<Layout> layout;
  std::size_t active_pane = 0;
  std::optional<std::size_t> zoomed_pane;
  std::set<std::uint64_t> detached;
  std::vector<std::shared_ptr<SftpPanel>> sftp_panels;
  PixelSize session_area{1600, 900};
  std::map<std::uint64_t, Reachability> reachability;
  std::vector<std::shared_ptr<VideoCapture>> videos;

  // ---- Dialogs and windows ----
  std::shared_ptr<EntryEditor> editor;
  std::optional<Status> status;
  std::optional<std::string> clipboard_out;
  bool settings_open = false;
  std::uint8_t settings_page = 0;
  bool palette_open = false;
  MasterDialogState master;
  std::deque<AskPrompt> ask_prompts;
  std::shared_ptr<FilePicker> picker;

  // ---- Workers, channels and timers ----
  Channel<ProbeResult> monitor_results = Channel<ProbeResult>::unbounded();
  Channel<BackupResult> backup_results = Channel<BackupResult>::unbounded();
  Channel<VaultResult> vault_results = Channel<VaultResult>::unbounded();
  std::set<std::uint64_t> running_backups;
  std::set<std::uint64_t> vault_fetching;
  std::map<std::uint64_t, std::shared_ptr<VaultLease>> vault_leases;
  std::set<std::uint64_t> granted_once;
  std::map<std::uint64_t, std::string> gate_reasons;
  std::vector<std::uint64_t> gate_queue;
  Clock::Mono last_activity{};
  std::optional<Clock::Mono> backup_check_at;
  std::optional<Clock::Mono> monitor_pass_at;
  std::optional<Clock::Mono> retention_at;
  std::optional<Clock::Mono> save_retry_at;
  std::optional<Clock::Mono> clipboard_set_at;
  std::optional<Clock::Mono> reveal_started;
  struct SuspendCheck {
    std::int64_t mono_ms = 0;
    std::int64_t wall = 0;
  } suspend_check;

  // ---- AI control ----
  std::shared_ptr<ControlServer> control_server;
  bool ai_enabled = false;
  bool ai_server_started = false;  // this run started the server at least once
  std::deque<AiInputItem> ai_input;
  bool ai_frame = false;

  // ---- Context and mode ----
  ImGuiContext* gui = nullptr;
  std::shared_ptr<Waker> waker;
  const Clock* clock = &system_clock();
  std::optional<std::string> screenshot_path;
  bool quitting = false;
  bool reopen_pending = false;
  std::function<void(ImGuiContext*, float)> font_installer;
  float fonts_raster = 1.0f;  // pixels per point the installed fonts were drawn for
  std::optional<bool> applied_dark;
  float applied_zoom = 1.0f;
  TrayState tray_state = TrayState::NotTried;
  std::optional<Clock::Mono> tray_hide_at;
  std::optional<Clock::Mono> tray_menu_at;
  std::optional<std::uint64_t> main_window_id;

  // ---- Frame ----
  bool session_fullscreen = false;
  bool fullscreen_bar_shown = false;
  bool fullscreen_forced = false;
  bool fullscreen_forced_saved = false;  // the window's own state before the forced one
  bool window_fullscreen = false;
  bool ribbon_peek = false;
  Rect ribbon_rect;
  std::vector<UiElement> ui_elements;
  std::set<std::uint64_t> shown_sessions;
  std::vector<EmbeddedRect> embedded_rects;

  // ---- Screenshot mode ----
  std::uint32_t shot_frame = 0;
  Clock::Mono shot_hold_start{};
  std::shared_ptr<const RgbaImage> shot_picture;  // the window picture of this frame

  // ---- What the last frame drew (read by tests and the AI's state) ----
  FrameBranch last_branch = FrameBranch::Normal;
  std::vector<std::string_view> drawn_panels;
  // Rectangles of the panels drawn last, by name, in points.
  std::map<std::string_view, Rect, std::less<>> panel_rects;

 private:
  void frame_start(ShellFrame& frame);
  void handle_close_request(ShellFrame& frame);
  void background_results(ShellFrame& frame);
  void apply_theme_and_zoom(ShellFrame& frame);
  void draw_locked_branch(ShellFrame& frame);
  void draw_fullscreen_branch(ShellFrame& frame);
  void draw_normal_branch(ShellFrame& frame);
  void draw_status_bar(ShellFrame& frame, PanelCutter& cut);
  void draw_windows(ShellFrame& frame);
  void draw_dialogs(ShellFrame& frame);
  void dispatch_all(std::vector<Action>& actions);
  void screenshot_setup();
  void screenshot_end_of_frame(ShellFrame& frame);
  void on_exit_backups();
  void handle_backup_result(BackupResult result);
  void on_exit_ai_input();
  void on_exit_last_layout();
  void on_exit_sessions();
  void on_exit_ai_file();
  bool exited_ = false;
};

// This frame's input holds the release of a pointer button, and the pointer is outside
// `rect` (a click outside a temporarily opened ribbon closes it).
bool pointer_released_outside(const FrameInput& in, const Rect& rect);

// Start-up time of the process (monotonic); the suspend check counts from it.
Clock::Mono start_instant();

// Deadline of a failed save's retry, and how the frame and the lock screen ask for one.
inline constexpr std::chrono::seconds kSaveRetryDelay{15};

}  // namespace calv
