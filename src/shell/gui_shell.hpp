// The real window: SDL2 owns it, OpenGL 3 draws, Dear ImGui 1.86 lays out. The loop sleeps
// in SDL_WaitEventTimeout until input, a wake-up from another thread (one coalesced SDL
// user event) or the earliest repaint deadline, then runs one frame.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/frame_input.hpp"
#include "shell/rgba_image.hpp"
#include "shell/shell_client.hpp"

struct ImFontAtlas;

namespace calv {

struct ShellOptions {
  std::string title = "Calvanesse";
  Vec2 inner_size{1440, 880};      // points
  Vec2 min_inner_size{980, 600};   // points
  std::optional<RgbaImage> icon;   // window icon (RGBA)
  // Application id, to give only when the window opens on Wayland.
  std::optional<std::string> app_id;
  // Restore the window geometry and ImGui's memory at start, save them periodically and
  // at exit (off in screenshot mode).
  bool persist_state = true;
  // Take the keyboard focus when the window appears.
  bool activate = true;
  // Where the state file lives; by default the application's data folder.
  std::optional<std::filesystem::path> state_dir;
  // Called once the window and its GL context exist, just before the GUI context is made:
  // an atlas it returns (owned by the caller, alive until run_shell returns) becomes the
  // context's font atlas, so the fonts can be rasterised while the window opens.
  std::function<ImFontAtlas*()> font_atlas;
  // A file that receives one line per frame: "<start> <duration>", both in microseconds, the
  // start on the monotonic clock (CLOCK_MONOTONIC, shared by every process of the machine),
  // the duration from the start of the frame to the end of its swap. For measuring the window
  // from outside; none by default.
  std::optional<std::filesystem::path> frame_log;
};

// Opens the window, creates the client and runs frames until the window closes or
// SIGINT/SIGTERM/SIGHUP arrives; the client's on_exit runs in both cases. Fails (with the reason
// in English for "Error: {}") when the window or its GL context cannot be made.
Result<void> run_shell(const std::string& app_name, const ShellOptions& options,
                       const ShellCreateFn& create);

}  // namespace calv
