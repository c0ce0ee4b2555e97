// The cards of the settings pages. Each card edits the settings fields it owns in place and
// writes what it asks for into the frame's requests; the pages call their cards in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup/whole_set.hpp"
#include "app/settings/freerdp_lookup.hpp"
#include "app/settings/settings_state.hpp"
#include "model/settings.hpp"
#include "store/backups.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// What the cards read beside the settings.
struct SettingsView {
  std::optional<std::filesystem::path> data_file;  // none in demonstration mode
  std::string data_path_text;
  bool encrypted = false;
  std::vector<BackupInfo> automatic_copies;  // newest first; read only for the data page
  std::vector<std::pair<std::uint64_t, std::string>> credential_choices;
  bool show_all_copies = false;
  FreeRdpLookup* freerdp = nullptr;  // the FreeRDP client found, for the remote-desktop page
  std::vector<std::uint64_t> backups_running;  // destinations with a backup or restore under way
  std::vector<UiElement>* ui = nullptr;  // the App's list, for controls entered under a second name
};

// Whatever the cards do beyond the settings and the requests of the frame.
struct SettingsFrame {
  Settings& s;
  SettingsRequests& rq;
  const SettingsView& view;
  bool restart_monitoring = false;  // the monitoring switch moved: a pass starts now
};

// A row holding one switch bound to `field`.
void switch_row(SettingsFrame& f, std::string_view label, std::string_view description, bool& field);

void show_appearance_page(SettingsFrame& f);
void show_interface_page(SettingsFrame& f);
void show_remote_desktop_page(SettingsFrame& f);
void show_terminal_page(SettingsFrame& f);
void show_credentials_page(SettingsFrame& f);
void show_security_page(SettingsFrame& f);
void show_data_page(SettingsFrame& f);

// The close button's choice: 0 "Zone de notification", 1 "Barre des tâches", 2 "Quitte".
std::uint8_t close_choice(bool close_minimizes, bool close_to_tray);
void apply_close_choice(std::uint8_t choice, bool& close_minimizes, bool& close_to_tray);

// The status of a backup destination's row.
std::string destination_status(const Target& t, bool running);
// The description of the recording interval row.
std::string record_interval_text(std::uint8_t mode, bool ffmpeg);
// The description of the FreeRDP row when a client was found.
std::string freerdp_row_text(const FreeRdpProgram& found);
// The description of the RustDesk row for the configured program.
std::string rustdesk_row_text(std::string_view configured);

}  // namespace calv
