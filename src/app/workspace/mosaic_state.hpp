// The mosaic and what the session panes note each frame: the live pane tree (session ids in
// its leaves), the active and the maximised pane, simultaneous typing, the declutter mode,
// the full-screen bar, the workspace-name field, and the sessions and rectangles the frame
// drew.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "model/workspace.hpp"
#include "shell/frame_input.hpp"

namespace calv {

// The five values the declutter mode hides and gives back.
struct DeclutterSaved {
  bool ribbon_collapsed = false;
  bool show_status_bar = true;
  bool nav_visible = true;
  std::uint8_t session_bar = 0;
  bool show_tabs = true;
};

// An outside program's window shown in a tab or pane in this frame: its session, its
// rectangle (window coordinates, points) and its pane, if any.
struct PlacedWindow {
  std::uint64_t session = 0;
  Rect rect;
  std::optional<std::size_t> pane;
};

struct MosaicState {
  std::optional<Layout> layout;  // none: the mosaic is off
  std::size_t active_pane = 0;
  std::optional<std::uint64_t> zoomed_pane;  // session id of the maximised pane
  bool zoom_by_fullscreen = false;  // the maximised pane was set by entering full screen
  bool broadcast_typing = false;
  bool pane_resizing = false;       // a divider is dragged in this frame
  std::optional<DeclutterSaved> declutter_saved;
  bool fullscreen_bar_pinned = false;
  Clock::Mono fullscreen_bar_since{};
  std::string workspace_name;
  // A full-screen change of the whole window the next frame end hands to the shell.
  std::optional<bool> window_fullscreen_request;

  // Written while the frame draws.
  std::set<std::uint64_t> drawn_sessions;
  std::map<std::uint64_t, Rect> session_rects;
  // The outside windows placed in this frame, in drawing order.
  std::vector<PlacedWindow> placed_windows;

  void begin_frame() {
    drawn_sessions.clear();
    session_rects.clear();
    placed_windows.clear();
  }
};

}  // namespace calv
