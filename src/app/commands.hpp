// The window's commands, listed once: for each its French name, its glyph, its keyboard
// shortcut, where it is offered and the Action it gives. The command palette lists its rows
// from here, the ribbon's tiles and the File menu's rows name their command here, the side rail
// too, and the keyboard shortcuts are read from the same table, so a command is written once
// and always reaches App::dispatch (with the AI's rules) the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/action.hpp"
#include "shell/frame_input.hpp"

namespace calv {

enum class Command : std::uint8_t {
  // The palette's rows, in its order (the order breaks its ties).
  NewEntry,
  OpenSettings,
  LockVault,
  SessionFullscreen,
  MosaicSideBySide,
  MosaicStacked,
  MosaicThreeColumns,
  MosaicGrid,
  MosaicMainPlusTwo,
  LeaveMosaic,
  Declutter,
  ToggleNavigation,
  ToggleTheme,
  PasswordGenerator,
  ActivityLog,
  TestAll,
  BroadcastTyping,
  // Offered by the ribbon, the menus, the side rail or the keyboard only.
  Fullscreen,
  ToggleRibbon,
  OpenPalette,
  FocusSearch,
  OpenSelected,
  EditSelected,
  DeleteSelected,
  DuplicateSelected,
  NewFolder,
  OpenFolderSessions,
  ToggleFavorite,
  AssignCredentials,
  CopyUsername,
  CopyPassword,
  TestSelected,
  WindowFullscreen,
  DarkTheme,
  LightTheme,
  ExpandAll,
  CollapseAll,
  Dashboard,
  Recordings,
  WindowVideo,
  MasterPassword,
  AiHelp,
  StopAiControl,
  Shortcuts,
  About,
  QuickConnect,
  ExportAll,
  ImportAll,
  BackupDestinations,
  ExportJson,
  ImportJson,
  Quit,
};

// Where a command is offered (bits of CommandInfo::offered).
enum Offered : std::uint8_t {
  kInPalette = 1,
  kInRibbon = 2,
  kInFileMenu = 4,
  kInSideRail = 8,
  kInNavHeader = 16,
  kInTray = 32,
};

// When a keyboard shortcut acts, from the widest to the narrowest: always; while no control
// holds the keyboard; also while no entry editor or delete confirmation is open; also on the
// dashboard with an entry selected.
enum class KeyGate : std::uint8_t { Always, NotTyping, NoEditor, HomeSelection };

// A key of the shortcut map. Ctrl held when `ctrl`; Shift held, not held, or not looked at.
struct ShortcutKey {
  Key key = Key::Unknown;
  bool ctrl = false;
  enum class Shift : std::uint8_t { Any, Held, NotHeld } shift = Shift::Any;
  // The shortcuts are read in this order each frame; after one that `stops` acted (or was
  // held back by its gate) the later ones are not read.
  std::uint8_t step = 0;
  KeyGate gate = KeyGate::Always;
  bool stops = false;
};

struct CommandInfo {
  Command command;
  std::string_view label;  // the command's name, as the palette lists it
  char32_t glyph;
  std::string_view shortcut;  // the key as the interface writes it; empty: none
  std::uint8_t offered;       // Offered bits
  ShortcutKey keys[2] = {};  // key.key == Key::Unknown: unused
};

// The whole table, in Command order.
std::span<const CommandInfo> command_table();
const CommandInfo& command_info(Command command);

// What a command acts on besides itself: the selected entry.
struct CommandContext {
  std::optional<std::uint64_t> selected;
};
// The Action the command gives; none for one that needs a selection while there is none.
std::optional<Action> command_action(Command command, const CommandContext& context = {});

// The commands the palette lists, in its order.
std::span<const Command> palette_command_list();

// One binding of the shortcut map: a key and the command it gives, in reading order.
struct KeyBinding {
  ShortcutKey key;
  Command command;
};
std::span<const KeyBinding> shortcut_map();

// The key went down in this frame with the modifiers the binding asks for (repeats count).
bool shortcut_pressed(const FrameInput& input, const ShortcutKey& key);

// The command a tray menu item of that kind gives (the search, new entry, settings, lock and
// quit items); none for the other kinds, which the tray handles itself or carry an id.
std::optional<Command> tray_item_command(std::uint32_t kind);

// The glyph's UTF-8 text, for labels and palette rows that point at it.
std::string_view command_glyph_text(Command command);

}  // namespace calv
