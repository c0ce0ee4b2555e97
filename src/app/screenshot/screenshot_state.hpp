// The screenshot demonstration mode (`--screenshot <path>`): the window puts itself into one
// state chosen by the environment, takes one picture of itself, writes it as PNG and quits.
// Its counters between frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "shell/rgba_image.hpp"

namespace calv {

struct ScreenshotState {
  std::optional<std::string> screenshot_path;  // present: the mode is on
  std::uint32_t shot_frame = 0;
  Clock::Mono shot_hold_start{};
  std::shared_ptr<const RgbaImage> shot_picture;  // the window picture of this frame
  // The window was asked to close: the frames the shell still runs before it ends neither
  // count, write nor report again.
  bool close_sent = false;

  bool on() const { return screenshot_path.has_value(); }
};

}  // namespace calv
