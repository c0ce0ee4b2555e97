// What the command line asks for. Every option is a whole argument compared byte for
// byte; each is looked for from the program name on; unknown arguments are ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace calv {

struct StartupArgs {
  bool mcp = false;
  std::optional<std::string> icon_path;  // the argument after the first "--icon"
  bool version = false;
  bool ai = false;
  std::optional<std::string> screenshot_path;  // the argument after the first "--screenshot"
};

StartupArgs read_startup_args(const std::vector<std::string>& args);

// What main does after the askpass check, in the order it is tested.
enum class StartupMode { Mcp, Icon, Version, Window };
StartupMode startup_mode(const StartupArgs& args);

// The display choice: with both DISPLAY and WAYLAND_DISPLAY set and ZV_WAYLAND unset (only
// presence counts), WAYLAND_DISPLAY is removed so that the window opens on X11. Returns
// whether Wayland stays in the environment.
bool choose_display();

}  // namespace calv
