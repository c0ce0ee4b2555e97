// The application settings, stored inside the data set (there is no separate config file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/backup_dest.hpp"
#include "model/vault_conn.hpp"

namespace calv {

// `Settings::session_bar` values.
namespace session_bar_mode {
inline constexpr std::uint8_t kNormal = 0;
inline constexpr std::uint8_t kCompact = 1;
inline constexpr std::uint8_t kHidden = 2;
}  // namespace session_bar_mode

// `Settings::record_mode` values.
namespace record_mode {
inline constexpr std::uint8_t kOff = 0;
inline constexpr std::uint8_t kTerminals = 1;
inline constexpr std::uint8_t kTerminalsImages = 2;
inline constexpr std::uint8_t kTerminalsVideo = 3;
}  // namespace record_mode

// Reading never corrects a value: out-of-range numbers stay as read and each user applies
// its own fallback or clamp. The floats are kept finite by whoever sets them.
struct Settings {
  bool dark = true;
  bool auto_lock_on_idle = false;
  std::uint32_t auto_lock_minutes = 5;
  std::uint32_t clipboard_clear_seconds = 10;
  std::uint32_t view_password_seconds = 5;
  bool copy_password_on_open = true;
  std::string ssh_client = "ssh";
  std::string vnc_viewer;
  std::string rustdesk_path;
  bool ai_enabled = false;
  bool close_minimizes = true;
  bool close_to_tray = true;
  std::uint64_t connect_timeout_ms = 100;
  float term_font_size = 14.0f;
  std::optional<std::uint64_t> default_credential_id;
  bool rdp_clipboard = true;
  bool rdp_drives = false;
  bool rdp_cert_warning = true;
  bool ask_missing_credentials = true;
  bool ribbon_collapsed = false;
  bool show_status_bar = true;
  bool show_tabs = true;
  std::uint8_t session_bar = 0;
  bool pane_headers = true;
  float ui_scale = 1.0f;
  bool fullscreen_bar = true;
  bool reopen_sessions = false;
  bool term_log = false;
  std::string term_log_dir;
  bool monitor = false;
  std::uint32_t monitor_minutes = 5;
  std::uint32_t log_keep_days = 90;
  std::uint32_t files_keep_days = 30;
  std::uint32_t files_max_mb = 500;
  bool log_syslog = false;
  bool ai_confirm_clients = true;
  bool lock_on_sleep = true;
  std::uint8_t record_mode = 0;
  std::uint32_t record_interval_s = 30;
  std::vector<VaultConn> vaults;
  bool activity_log = true;
  bool record_sensitive = true;
  bool ai_allow_passwords = false;
  bool ai_allow_sensitive = false;
  std::vector<Target> backup_targets;

  bool operator==(const Settings&) const = default;
};

}  // namespace calv
