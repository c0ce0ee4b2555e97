// The terminal view: term_view draws a session in a rectangle and turns the frame's input into
// bytes, and the pieces it is made of that callers and tests use directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "session/term_view/term_paint.hpp"
#include "session/term_view/term_view_state.hpp"

namespace calv {

// Draws `session` in `rect` (ImGui units of the current window) and turns this frame's keys,
// text, pastes, clicks, drags and wheel into bytes for the peer. What it keeps between frames
// is term_view_state(session).
TermViewResponse term_view(TermSession& session, Rect rect);

// The grid that fits a usable area (ImGui units) with cells of the given size: at least
// 10 columns and 3 rows.
struct TermGrid {
  unsigned cols = 10;
  unsigned rows = 3;
  friend bool operator==(const TermGrid&, const TermGrid&) = default;
};
TermGrid fit_term_grid(float usable_w, float usable_h, float cell_w, float cell_h);

// The monospace family at `size_points`, and the cell it gives: the advance of "M" wide and
// one line high. Needs a GUI context.
struct TermMetrics {
  TermFont font;
  float cell_w = 0;
  float cell_h = 0;
};
TermMetrics term_metrics(float size_points);

// The text of the hint shown while the view is scrolled back.
std::string scrollback_hint_text(std::size_t offset);

// The clipboard of the GUI toolkit: the window's shell hands it to SDL (the X clipboard),
// the headless twin keeps it in the GUI context, so tests read and fill it the same way.
void term_clipboard_set(const std::string& text);
std::optional<std::string> term_clipboard_text();

}  // namespace calv
