// The settings window's state and the record its cards fill in each frame. The cards edit
// the plain settings in place; everything else (dialogs to open, work to start, the five
// security switches) they only ask for, and the window carries the requests out once every
// card is drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/backup_dest.hpp"
#include "model/vault_conn.hpp"
#include "ui/picker.hpp"

namespace calv {

// The categories, in the order of the list.
enum class SettingsCategory : std::uint8_t {
  Appearance = 0,  // "Apparence"
  Interface = 1,
  RemoteDesktop = 2,
  Terminal = 3,
  Credentials = 4,
  Security = 5,
  Data = 6,  // "Données et réseau"
};
inline constexpr int kSettingsCategoryCount = 7;

// A request to switch one of the five security switches.
struct SecurityToggle {
  std::string_view key;  // "activity_log", "record_sensitive", "ai_confirm_clients", ...
  bool value = false;
  friend bool operator==(const SecurityToggle&, const SecurityToggle&) = default;
};

// An automatic copy of the data file: where it is and the date that names it.
struct CopyChoice {
  std::filesystem::path path;
  std::string label;
};

// What the cards ask for in one frame.
struct SettingsRequests {
  bool changed = false;
  std::vector<SecurityToggle> security_toggles;
  bool assign_default_credentials = false;
  std::optional<VaultKind> new_vault_kind;
  std::optional<std::uint64_t> edit_vault;
  bool open_master_password = false;
  std::optional<std::uint8_t> transfer_mode;  // 0 export, 1 import
  std::optional<std::uint8_t> import_kind;    // an import source's place in its list
  std::optional<std::uint8_t> file_picker;    // a picker_kind value
  bool export_all = false;
  bool import_all = false;
  std::optional<TargetKind> new_target_kind;
  std::optional<std::uint64_t> edit_target;
  std::optional<std::uint64_t> backup_now;
  std::optional<std::uint64_t> restore_from_target;
  bool backup_data_file = false;
  std::optional<CopyChoice> restore_copy;
  bool toggle_all_copies = false;
};

// Lives for the whole run.
struct SettingsState {
  bool open = false;
  SettingsCategory category = SettingsCategory::Appearance;
  std::optional<CopyChoice> pending_restore;
  bool show_all_copies = false;
  // The file chooser a program or folder row started, with the row it serves.
  std::optional<FilePick> pick;
};

}  // namespace calv
