// The main window's own state: the status line, the person's choice to quit, the reopening
// of the last session once after start, and the theme, zoom and font density last handed
// to the GUI toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.hpp"

struct ImGuiContext;

namespace calv {

// Colour of the status line: 0 information, 1 error, 2 warning.
enum class StatusKind : std::uint8_t { Info = 0, Error = 1, Warning = 2 };

struct Status {
  std::string text;
  Clock::Mono set_at{};
  StatusKind kind = StatusKind::Info;
};

struct WindowState {
  std::optional<Status> status;
  // The status bar was drawn in this frame (it then shows short messages itself).
  bool status_bar_drawn = false;
  // The person chose to quit: the next close request really closes the window.
  bool quitting = false;
  // Set at start outside the screenshot mode; the first frame with data clears it.
  bool reopen_pending = false;
  std::optional<bool> applied_dark;  // none until the first frame applies the theme
  float applied_zoom = 1.0f;
  // Installs the fonts on a GUI context, rasterised at the given pixels per point.
  std::function<void(ImGuiContext*, float)> font_installer;
  float fonts_raster = 1.0f;  // pixels per point the installed fonts were drawn for
};

}  // namespace calv
