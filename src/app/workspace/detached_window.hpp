// The body of a session's window of its own ("Fenêtre séparée"): the whole window is the
// session, drawn in the window's own GUI context. An embedded program's or FreeRDP's window
// is moved into it and laid over it.
#pragma once

#include "launch/session.hpp"
#include "shell/shell_client.hpp"

namespace calv {

// The window's initial and smallest inner sizes, in points.
inline constexpr Vec2 kDetachedWindowSize{960, 600};
inline constexpr Vec2 kDetachedWindowMinSize{320, 200};

// The window's title: the session's name and its target, "{} — {}".
std::string detached_window_title(const Session& s);

// Draws `s` over the whole window of `frame` with terminals at `term_font_size` points;
// true when the person asked to close the window in this frame (the close flag).
bool show_detached_session(ShellFrame& frame, Session& s, float term_font_size);

}  // namespace calv
