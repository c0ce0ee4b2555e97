// The screenshot mode's end of every frame: count the frame; with ZV_SHOT_HOLD, close once the
// window was held that many seconds; otherwise ask for the window's picture at frame
// ZV_SHOT_FRAMES (120 by default), write it as an opaque PNG at the screenshot path and close,
// or give up after 900 more frames, asking again every 120.
#pragma once

#include <functional>

#include "app/screenshot/screenshot_state.hpp"
#include "shell/shell_client.hpp"

namespace calv {

// `add_outside_windows` paints into the window's picture what the outside programs' windows
// (FreeRDP, embedded programs) show over it on screen: the window's own drawing lacks them.
void screenshot_end_of_frame(ScreenshotState& shot, ShellFrame& frame, Clock::Mono now,
                             const std::function<void(RgbaImage&)>& add_outside_windows = {});

}  // namespace calv
