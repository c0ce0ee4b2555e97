// What the terminal view keeps of a session between frames: the selection, how far the view
// is scrolled back, the grid size last applied, the font size, focus and simultaneous-typing
// state. Plain data: the session holds it (TermSession::view_data), the view (term_view.cpp)
// reads and writes it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "session/term/term_session.hpp"
#include "session/vt/vt_screen.hpp"
#include "shell/frame_input.hpp"

namespace calv {

// A selection as the mouse made it: where the drag started and where it is now. Rows are
// absolute (scrollback first, then the grid).
struct TermSelection {
  VtPos anchor;
  VtPos end;
};

// The same two ends ordered start-first (smaller row, then smaller column).
struct TermSpan {
  VtPos start;
  VtPos end;
};
TermSpan normalised(const TermSelection& s);

struct TermViewState : TermViewData {
  std::optional<TermSelection> selection;
  // Rows scrolled back from the live screen; 0 shows the grid.
  std::size_t scroll_offset = 0;
  // Grid size last applied (as fitted to the rectangle); 0 until the first frame applies one.
  unsigned last_cols = 0;
  unsigned last_rows = 0;
  // Part of a wheel line not used yet.
  float wheel_acc = 0;
  // Points; the caller sets it every frame from the settings.
  float font_size = 14;
  // Take the keyboard at the next frame.
  bool focus_request = true;
  // Simultaneous typing: while set, everything the view sends is also appended to
  // broadcast_buffer, which the frame takes for the other shown terminals.
  bool broadcast_capture = false;
  std::string broadcast_buffer;

  // Between frames: the context menu asked the window for a paste (read at the next frame),
  // the GUI frame in which the view last had the keyboard, where a primary press in the area
  // started a drag, and where the context menu was drawn (a press there keeps the keyboard).
  bool paste_requested = false;
  int focus_frame = -1;
  std::optional<Vec2> press_origin;
  bool dragging = false;
  std::optional<Rect> menu_rect;
};

// The view's data of `session`, made at the first call.
TermViewState& term_view_state(TermSession& session);

// What the view reports to its caller for the frame.
struct TermViewResponse {
  Rect rect;
  bool hovered = false;
  bool clicked = false;            // a primary click on the area
  bool secondary_clicked = false;  // the context menu opened
  bool has_focus = false;
};

}  // namespace calv
