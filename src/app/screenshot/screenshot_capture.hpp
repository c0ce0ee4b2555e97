// The screenshot mode's end of every frame: count the frame; with ZV_SHOT_HOLD, close once the
// window was held that many seconds; otherwise ask for the window's picture at frame
// ZV_SHOT_FRAMES (120 by default), write it as an opaque PNG at the screenshot path and close,
// or give up after 900 more frames, asking again every 120.
#pragma once

#include "app/screenshot/screenshot_state.hpp"
#include "shell/shell_client.hpp"

namespace calv {

void screenshot_end_of_frame(ScreenshotState& shot, ShellFrame& frame, Clock::Mono now);

}  // namespace calv
