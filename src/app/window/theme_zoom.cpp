#include "app/window/theme_zoom.hpp"

#include <cmath>

namespace calv {

void apply_theme_and_zoom(ShellFrame& frame, WindowState& window, ImGuiContext* gui,
                          std::optional<ThemeWish> wish) {
  if (refresh_theme_and_zoom(gui, wish, window.applied_dark, window.applied_zoom)) frame.request_repaint();
  // Glyphs drawn for another density look blurred once scaled: after a zoom change (or on a
  // dense display) the atlas is drawn again, between two frames, for the new density.
  float raster = frame.input().pixels_per_point * window.applied_zoom;
  if (raster > 0 && std::fabs(raster - window.fonts_raster) > 0.01f && window.font_installer) {
    window.fonts_raster = raster;
    frame.between_frames([gui, install = window.font_installer, raster] { install(gui, raster); });
    frame.request_repaint();
  }
}

}  // namespace calv
