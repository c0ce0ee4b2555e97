// The fifteen named colours every screen paints with, in a dark and a light set, and the
// window's dark flag that chooses between them.
#pragma once

#include "theme/color.hpp"

namespace calv {

struct Palette {
  Rgba bg;           // central area: dashboard, log, mosaic, transfer panel
  Rgba bg_deep;      // side rail, recessed boxes in settings pages
  Rgba surface;      // window fill, navigation panel, dialogs
  Rgba panel;        // panel fill, pane title bars, lock screen frame
  Rgba card;         // cards, secondary buttons, resting button fill
  Rgba hover;        // hovered widgets and menu rows
  Rgba border;       // every 1-point outline
  Rgba text;         // normal text
  Rgba text_weak;    // captions, notes, hints
  Rgba accent;       // primary buttons, selection, switch on
  Rgba accent_soft;  // pressed or open widgets, pill badges (the only translucent colour)
  Rgba ok;           // success, reachable
  Rgba danger;       // errors, destructive actions
  Rgba warn;         // warnings
  Rgba magenta;      // icon colour of the AI-control dialogs
};

inline constexpr int palette_colour_count = 15;

Palette dark_palette();
Palette light_palette();

// The set of the theme applied last to the current GUI context (dark until the first
// apply_theme). A plain read.
Palette palette();

// The dark flag of the current GUI context (gui_context.hpp); only apply_theme writes it.
bool theme_is_dark();
void set_theme_dark_flag(bool dark);

}  // namespace calv
