/*
 * Builds the two colour sets from constants and picks one by the dark flag of the current GUI
 * context. The sets are returned by value, so a copy that a caller keeps does not follow a later
 * theme change.
 */
#include "theme/palette.hpp"

#include "theme/gui_context.hpp"

namespace calv {

// accent_soft is the accent's own hex with alpha 56 of 255, about 22 %, so what lies beneath shows
// through.
Palette dark_palette() {
  return Palette{
      .bg = rgb_hex(0x1b1e24),
      .bg_deep = rgb_hex(0x15171c),
      .surface = rgb_hex(0x1f232a),
      .panel = rgb_hex(0x181b20),
      .card = rgb_hex(0x23272f),
      .hover = rgb_hex(0x2c313b),
      .border = rgb_hex(0x2f343e),
      .text = rgb_hex(0xe4e7ec),
      .text_weak = rgb_hex(0x8c94a2),
      .accent = rgb_hex(0x2f80ed),
      .accent_soft = rgba_hex(0x2f80ed, 56),
      .ok = rgb_hex(0x3fb97f),
      .danger = rgb_hex(0xe5534b),
      .warn = rgb_hex(0xe3a23a),
      .magenta = rgb_hex(0xe650c8),
  };
}

// The soft accent is fainter here than in the dark set: alpha 40 of 255, about 16 %.
Palette light_palette() {
  return Palette{
      .bg = rgb_hex(0xf3f4f6),
      .bg_deep = rgb_hex(0xe6e9ee),
      .surface = rgb_hex(0xffffff),
      .panel = rgb_hex(0xf7f8fa),
      .card = rgb_hex(0xffffff),
      .hover = rgb_hex(0xeaeff7),
      .border = rgb_hex(0xdde1e7),
      .text = rgb_hex(0x1f2328),
      .text_weak = rgb_hex(0x6a7280),
      .accent = rgb_hex(0x1f6fd6),
      .accent_soft = rgba_hex(0x1f6fd6, 40),
      .ok = rgb_hex(0x20965a),
      .danger = rgb_hex(0xcd3c32),
      .warn = rgb_hex(0xc48014),
      .magenta = rgb_hex(0xc832aa),
  };
}

Palette palette() { return theme_is_dark() ? dark_palette() : light_palette(); }

// Dark until a theme is applied, so that anything drawn before the first frame (while the App is
// built) already has the dark colours.
bool theme_is_dark() { return gui_context_state().dark; }

void set_theme_dark_flag(bool dark) { gui_context_state().dark = dark; }

}  // namespace calv
