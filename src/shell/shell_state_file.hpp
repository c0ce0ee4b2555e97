// The shell's own memory between runs: the window's geometry and ImGui's widget memory
// (window positions, column widths). One small text file in the application's data
// folder, written atomically; the program's data is saved elsewhere by the client.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace calv {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

struct ShellState {
  std::optional<WindowGeometry> geometry;
  std::string gui_memory;  // ImGui's .ini text
};

// The folder for the named application: $XDG_DATA_HOME/<name in lower case>, else
// ~/.local/share/<name>; absent when neither variable gives one.
std::optional<std::filesystem::path> shell_state_dir(const std::string& app_name);

inline constexpr const char* kShellStateFileName = "fenetre.ini";

// Reads the file; a missing or damaged file gives an empty state (it is only a memory).
ShellState load_shell_state(const std::filesystem::path& file);
Result<void> save_shell_state(const std::filesystem::path& file, const ShellState& state);

// Parsing and writing, apart from the file system.
ShellState parse_shell_state(std::string_view text);
std::string format_shell_state(const ShellState& state);

}  // namespace calv
