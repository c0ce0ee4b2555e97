/*
 * Turns the argument list into flags and optional paths, picks from them the single mode to run,
 * and settles which display variables the process keeps. Since choose_display edits the
 * environment, it has to run before the display is opened.
 */
#include "app/startup_args.hpp"

#include <cstdlib>

namespace calv {

namespace {

// The next argument is taken as it is, even if it looks like an option: "--icon --version" gives
// the icon path "--version" and also sets the version flag. An option in last place gives no
// value.
std::optional<std::string> value_after_first(const std::vector<std::string>& args, const char* option) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == option) {
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool any_is(const std::vector<std::string>& args, const char* option) {
  for (const auto& a : args) {
    if (a == option) return true;
  }
  return false;
}

}  // namespace

StartupArgs read_startup_args(const std::vector<std::string>& args) {
  StartupArgs out;
  out.mcp = any_is(args, "--mcp");
  out.icon_path = value_after_first(args, "--icon");
  out.version = any_is(args, "--version");
  out.ai = any_is(args, "--ai");
  out.screenshot_path = value_after_first(args, "--screenshot");
  return out;
}

StartupMode startup_mode(const StartupArgs& args) {
  if (args.mcp) return StartupMode::Mcp;
  if (args.icon_path) return StartupMode::Icon;
  if (args.version) return StartupMode::Version;
  return StartupMode::Window;
}

bool choose_display() {
  bool display = std::getenv("DISPLAY") != nullptr;
  bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
  bool keep = std::getenv("ZV_WAYLAND") != nullptr;
  if (display && wayland && !keep) {
    ::unsetenv("WAYLAND_DISPLAY");
    return false;
  }
  return wayland;
}

}  // namespace calv
