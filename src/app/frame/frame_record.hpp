// What the last frame drew: which branch ran, the panels in drawing order with their
// rectangles, and the controls its widgets recorded (the list the AI and the tests read).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "app/frame/panel_frame.hpp"
#include "shell/frame_input.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// The three branches of a frame: no data loaded, a session over the whole window, the
// normal window.
enum class FrameBranch : std::uint8_t { Locked, Fullscreen, Normal };

struct FrameRecord {
  FrameBranch last_branch = FrameBranch::Normal;
  // Panel names in drawing order; their rectangles in points.
  std::vector<std::string_view> drawn_panels;
  std::map<std::string_view, Rect, std::less<>> panel_rects;
  std::vector<UiElement> ui_elements;

  // Forgets the panels of the frame before and starts this frame's list of controls.
  void begin_frame();
  // Hands this frame's recorded controls over to `ui_elements`.
  void end_frame();
  void record_panel(std::string_view name, Rect rect);
};

// Draws one panel: its container at `rect` (begin_panel), `body` inside it, and records it
// under `name` (a string with static storage).
void draw_panel(FrameRecord& record, std::string_view name, std::string_view imgui_id, Rect rect,
                const PanelStyle& style, float zoom, const std::function<void()>& body = {});

}  // namespace calv
