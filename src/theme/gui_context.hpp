// Interface state that belongs to one GUI context, that is to one window. ImGui keeps its own
// state per context; what our look, our input path and our widget kit keep between calls lives
// in this record beside it, so two windows (the main one and a detached session window) never
// share or race on it. The record is made on the context's first use and freed with it.
#pragma once

#include <memory>
#include <vector>

#include "theme/fonts.hpp"
#include "theme/look.hpp"

struct ImGuiContext;

namespace calv {

struct FrameInput;
struct WidgetContextState;  // the widget kit's part (ui/widget_context.hpp)

struct GuiContextState {
  // Theme: the dark flag and the look made from it (only apply_theme writes them), the zoom
  // factor, and the window's pixels per point before zoom.
  bool dark = true;
  Look look = make_look(true);
  float zoom = 1.0f;
  float display_scale = 1.0f;
  // The fonts installed into this context's atlas and the pixels per point they were drawn at.
  std::vector<BuiltFont> fonts;
  float font_raster = 1.0f;
  // The input of the frame being run in this context; null outside a frame (the shell sets it).
  const FrameInput* input = nullptr;
  // The widget kit's state (layout stacks, popups, modal layers, recorded controls), made by
  // the kit on first use.
  std::shared_ptr<WidgetContextState> widgets;
};

// The record of `ctx`, or of the current context when `ctx` is null. Code that runs while no
// context exists at all (before the window opens, worker threads) gets a record of its own
// thread, dark at zoom 1 until something is applied to it.
GuiContextState& gui_context_state(ImGuiContext* ctx = nullptr);

}  // namespace calv
