// The whole look of one theme: what ImGui's style can hold, and what our own widgets read
// because ImGui has no slot for it (shadows, selection foreground, per-state outlines, the
// minimum widget height, menu margins, slider rail fill). Sizes are in points before zoom.
#pragma once

#include "theme/color.hpp"

namespace calv {

struct Shadow {
  float dx = 0, dy = 0, blur = 0, spread = 0;
  Rgba color;
};

// How a widget is drawn in one of its states.
struct WidgetVisuals {
  Rgba bg_fill;        // background fill (checkbox box, slider rail, scroll handle)
  Rgba weak_bg_fill;   // button fill
  float bg_stroke_width = 1;
  Premul bg_stroke;    // outline; premultiplied because the hovered one is "accent at 60 %"
  float fg_stroke_width = 1;
  Rgba fg_stroke;      // text and icon stroke
  float rounding = 6;
  float expansion = 0;  // growth on interaction
};

struct TextSizes {
  float small = 12, body = 14, button = 14, heading = 20, monospace = 13.5f;
};

struct Look {
  bool dark = true;
  Rgba window_fill, panel_fill, faint_bg, extreme_bg, hyperlink;
  Rgba selection_bg;
  float selection_stroke_width = 1;
  Rgba selection_fg;
  float window_stroke_width = 1;
  Rgba window_stroke;
  float window_rounding = 10, menu_rounding = 8;
  Shadow window_shadow, popup_shadow;
  bool slider_trailing_fill = true;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  float item_spacing_x = 8, item_spacing_y = 6;
  float button_padding_x = 10, button_padding_y = 5;
  float interact_min_height = 26;
  float window_margin = 16, menu_margin = 6;
  float slider_width = 170, combo_width = 160;
  TextSizes text;
};

// The look of the dark or light theme, built from its palette.
Look make_look(bool dark);

// The look that apply_theme installed last in the current GUI context (the dark look before
// the first call).
const Look& current_look();

}  // namespace calv
