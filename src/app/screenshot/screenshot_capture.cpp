/*
 * Moves the screenshot mode forward one frame per call, keeping its place in the shared
 * ScreenshotState. A call either waits out the hold or requests a picture and looks for it, and
 * the two need not fall in the same call. Every ending goes through one close step, whose flag
 * makes later calls return at once.
 */
#include "app/screenshot/screenshot_capture.hpp"

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "app/screenshot/screenshot_env.hpp"

namespace calv {

void screenshot_end_of_frame(ScreenshotState& shot, ShellFrame& frame, Clock::Mono now,
                             const std::function<void(RgbaImage&)>& add_outside_windows) {
  if (shot.close_sent) return;
  shot.shot_frame += 1;
  // The count, the hold and the retries advance only when a frame runs, so each frame asks for the
  // next.
  frame.request_repaint();
  auto close = [&] {
    shot.close_sent = true;
    frame.send(vc::Close{});
  };

  if (auto hold = parse_shot_hold(shot_env("ZV_SHOT_HOLD"))) {
    if (shot.shot_frame == 2) {
      shot.shot_hold_start = now;
    } else if (shot.shot_frame >= 3 &&
               std::chrono::duration<double>(now - shot.shot_hold_start).count() > *hold) {
      close();
    }
    return;
  }

  std::uint32_t f = parse_shot_frames(shot_env("ZV_SHOT_FRAMES")).value_or(120);
  if (shot.shot_frame == f) frame.send(vc::Screenshot{});
  auto pictures = frame.screenshots();
  std::shared_ptr<const RgbaImage> picture = pictures.empty() ? shot.shot_picture : pictures.front();
  if (picture) {
    RgbaImage opaque = *picture;
    if (add_outside_windows) add_outside_windows(opaque);
    // Byte 3 of each RGBA pixel is its alpha. This runs after the outside windows are painted, so
    // their pixels become opaque too.
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    std::filesystem::path path(*shot.screenshot_path);
    if (path.has_parent_path()) {
      std::error_code ec;
      std::filesystem::create_directories(path.parent_path(), ec);
    }
    if (auto saved = save_png(opaque, path.string()); !saved) {
      std::fputs(fmt::format("screenshot: {}\n", saved.error()).c_str(), stderr);
    }
    close();
    return;
  }
  // The sum is made in 64 bits, so a frame number near the 32-bit limit cannot wrap.
  if (shot.shot_frame > static_cast<std::uint64_t>(f) + 900) {
    std::fputs("screenshot: no image received\n", stderr);
    close();
  } else if (shot.shot_frame > f && shot.shot_frame % 120 == 0) {
    frame.send(vc::Screenshot{});
  }
}

}  // namespace calv
