/*
 * Turns a theme's palette and a few fixed greys and hex colours into the full set of colours and
 * sizes that widgets are drawn with. make_look touches no shared state: apply_theme calls it and
 * stores the result in the GUI context. current_look returns a reference to that stored look, so
 * the reference shows new values once another theme is applied.
 */
#include "theme/look.hpp"

#include <initializer_list>

#include "theme/gui_context.hpp"
#include "theme/palette.hpp"

namespace calv {

Look make_look(bool dark) {
  const Palette p = dark ? dark_palette() : light_palette();
  Look l;
  l.dark = dark;
  l.window_fill = p.surface;
  l.panel_fill = p.panel;
  l.faint_bg = p.card;
  l.extreme_bg = dark ? rgb_hex(0x14171c) : rgb_hex(0xffffff);
  l.hyperlink = dark ? rgb_hex(0x6eaaf5) : p.accent;
  l.selection_bg = p.accent;
  l.selection_stroke_width = 1;
  l.selection_fg = grey(255);
  l.window_stroke_width = 1;
  l.window_stroke = p.border;
  l.window_rounding = 10;
  l.menu_rounding = 8;
  // The window shadow falls 8 points down and is stronger in the dark theme: alpha 140 of 255 is
  // about 55 %, 50 is about 20 %.
  l.window_shadow = Shadow{0, 8, 28, 0, Rgba{0, 0, 0, static_cast<std::uint8_t>(dark ? 140 : 50)}};
  l.popup_shadow = Shadow{0, 4, 14, 0, Rgba{0, 0, 0, static_cast<std::uint8_t>(dark ? 110 : 40)}};
  l.slider_trailing_fill = true;

  const Premul border = premultiply(p.border);
  const Premul accent = premultiply(p.accent);

  // Labels, separators, frames: the toolkit's own grey background.
  l.noninteractive.bg_fill = dark ? grey(27) : grey(248);
  l.noninteractive.weak_bg_fill = l.noninteractive.bg_fill;
  l.noninteractive.bg_stroke = border;
  l.noninteractive.fg_stroke = p.text;

  l.inactive.bg_fill = dark ? rgb_hex(0x373d49) : rgb_hex(0xdbe0e7);
  l.inactive.weak_bg_fill = p.card;
  l.inactive.bg_stroke = border;
  l.inactive.fg_stroke = p.text;

  l.hovered.bg_fill = p.hover;
  l.hovered.weak_bg_fill = p.hover;
  // Accent at 60 %: every premultiplied channel of the opaque accent times 0.6, alpha 153.
  l.hovered.bg_stroke = scaled(accent, 0.6f);
  l.hovered.fg_stroke_width = 1.5f;
  l.hovered.fg_stroke = dark ? grey(240) : grey(0);

  l.active.bg_fill = p.accent_soft;
  l.active.weak_bg_fill = p.accent_soft;
  l.active.bg_stroke = accent;
  l.active.fg_stroke_width = 2;
  l.active.fg_stroke = dark ? grey(255) : grey(0);

  // Copied once active is complete, so a change made to active below this line would not reach
  // open. The loop then gives all five states the same rounding, expansion and outline width.
  l.open = l.active;
  for (WidgetVisuals* w : {&l.noninteractive, &l.inactive, &l.hovered, &l.active, &l.open}) {
    w->rounding = 6;
    w->expansion = 0;
    w->bg_stroke_width = 1;
  }
  return l;
}

const Look& current_look() { return gui_context_state().look; }

}  // namespace calv
