// The screenshot demonstration mode: the window puts itself into one state chosen by the
// environment, takes one picture of itself, writes it as PNG and quits.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/screenshot_env.hpp"
#include "shell/rgba_image.hpp"

namespace calv {

// Changes only the state that the chosen view needs; an unset or unknown view leaves everything as
// it was.
void App::screenshot_setup() {
  std::optional<std::string> view = shot_env("ZV_SHOT_VIEW");
  if (!view) return;
  const std::string& v = *view;
  if (v == "overview") {
    selected.reset();
  } else if (v == "folder") {
    // Cleared first, so that without data or a matching entry nothing stays selected. With several
    // matches the first in entry order wins.
    selected.reset();
    if (data) {
      for (const Entry& e : data->entries) {
        if (e.name == "Production") {
          selected = e.id;
          break;
        }
      }
    }
  } else if (v == "light") {
    if (data) data->settings.dark = false;
  } else if (v == "view") {
    ribbon_tab = 1;
  } else if (v == "tools") {
    ribbon_tab = 2;
  } else if (v == "master") {
    master.open = true;
  } else if (v == "settings") {
    settings_open = true;
    settings_page = shot_settings_page(shot_env("ZV_SHOT_PAGE"));
  } else if (v == "quick") {
    quick_kind = shot_quick_kind(shot_env("ZV_SHOT_KIND"));
    quick_input = shot_env("ZV_SHOT_URL").value_or("");
  }
  // The views that open sessions, the editor and the other dialogs join as those arrive.
}

// Needs screenshot_path to be set, since it is dereferenced once a picture is there. A valid hold
// takes precedence: that branch returns before any picture is requested.
void App::screenshot_end_of_frame(ShellFrame& frame) {
  shot_frame += 1;
  frame.request_repaint();

  if (auto hold = parse_shot_hold(shot_env("ZV_SHOT_HOLD"))) {
    // The hold is timed from the second frame, so the earliest close is at the third.
    if (shot_frame == 2) {
      shot_hold_start = now();
    } else if (shot_frame >= 3 &&
               std::chrono::duration<double>(now() - shot_hold_start).count() > *hold) {
      frame.send(vc::Close{});
    }
    return;
  }

  std::uint32_t f = parse_shot_frames(shot_env("ZV_SHOT_FRAMES")).value_or(120);
  if (shot_frame == f) frame.send(vc::Screenshot{});
  auto pictures = frame.screenshots();
  // A picture delivered with this frame wins over the one kept in shot_picture; both may be
  // absent, and then the wait goes on.
  std::shared_ptr<const RgbaImage> picture = pictures.empty() ? shot_picture : pictures.front();
  if (picture) {
    RgbaImage opaque = *picture;
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    std::filesystem::path path(*screenshot_path);
    if (path.has_parent_path()) {
      // With the error code a failed creation does not throw; if the folder is missing, the write
      // below fails and reports it.
      std::error_code ec;
      std::filesystem::create_directories(path.parent_path(), ec);
    }
    if (auto saved = save_png(opaque, path.string()); !saved) {
      std::fputs(fmt::format("screenshot: {}\n", saved.error()).c_str(), stderr);
    }
    // Sent after a failed write too, so the run ends instead of trying again on each frame.
    frame.send(vc::Close{});
    return;
  }
  // With a capture frame of 100, the request is repeated at frames 120, 240 and so on up to 960,
  // and frame 1001 gives up.
  if (shot_frame > static_cast<std::uint64_t>(f) + 900) {
    std::fputs("screenshot: no image received\n", stderr);
    frame.send(vc::Close{});
  } else if (shot_frame > f && shot_frame % 120 == 0) {
    frame.send(vc::Screenshot{});
  }
}

}  // namespace calv
