// Applying a theme to ImGui, the zoom factor, and the per-frame rule that re-applies both from
// the settings.
#pragma once

#include <optional>

#include <imgui.h>

#include "theme/look.hpp"

namespace calv {

// Writes the look into an ImGui style, starting from ImGui's own dark or light style. Sizes are
// at zoom 1.
void style_from_look(const Look& look, ImGuiStyle& style);

// Stores `dark` in the dark flag of `ctx` and rebuilds the style of `ctx` (the current
// context when null) from that theme's palette, at the zoom factor in force.
void apply_theme(ImGuiContext* ctx, bool dark);

// Zoom: every size in points is multiplied by it. Rescales the style (from the theme's own
// sizes, so repeated changes do not drift) and the fonts of `ctx`.
void ctx_set_zoom_factor(ImGuiContext* ctx, float factor);
float zoom_factor();

// The window's pixels per point before zoom (its content scale); the shell sets it.
void set_display_scale(float scale);
// Pixels per point: display scale times the zoom factor. Every point-to-pixel conversion uses it.
float pixels_per_point();

// Settings.ui_scale kept to 0.7..2.0 (a value that is not a number counts as 1.0).
float clamp_ui_scale(float scale);

// What the settings ask for; absent while no data is loaded (locked, waiting for the master
// password, unreadable), which means dark at zoom 1.0.
struct ThemeWish {
  bool dark = true;
  float ui_scale = 1.0f;
};

// The per-frame rule. `applied_dark` (no value at start) and `applied_zoom` (1.0 at start) are
// the frame's memory of what it handed over last. Returns true when the theme or the zoom was
// changed (the caller asks for a repaint).
bool refresh_theme_and_zoom(ImGuiContext* ctx, std::optional<ThemeWish> wish,
                            std::optional<bool>& applied_dark, float& applied_zoom);

}  // namespace calv
