// Sessions shown in windows of their own: one window per session id of the detached set,
// drawn at the end of each frame while data is loaded, in its own GUI context; closing it
// gives the command that puts the session back into its tab (dispatched like any other, which
// asks for the next frame: the window goes in that one). Outside windows (embedded programs, FreeRDP) follow
// their session: into its own window while that is shown, back into the main window
// otherwise, before a window that goes away can take them with it.
#include <set>

#include "app/app.hpp"
#include "app/workspace/detached_window.hpp"
#include "app/workspace/session_pane.hpp"
#include "theme/theme.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

void App::return_to_tab(std::uint64_t session) {
  sessions.detached.erase(session);
  if (Session* s = find_session(session)) {
    if (sessions.main_window_id) s->move_outside_window(*sessions.main_window_id);
    s->focus_wanted = true;
  }
}

void App::show_detached_windows(ShellFrame& frame) {
  std::set<std::uint64_t> shown;
  std::map<std::uint64_t, std::uint32_t> x11_ids;
  std::vector<Action> actions;
  // Locked: no window is drawn, the ids wait in the set.
  if (doc.data) {
    const Settings& st = doc.data->settings;
    const float font = clamped_term_font(st.term_font_size);
    const ThemeWish wish{st.dark, st.ui_scale};
    const std::vector<std::uint64_t> ids(sessions.detached.begin(), sessions.detached.end());
    for (std::uint64_t id : ids) {
      Session* s = find_session(id);
      if (!s) {
        sessions.detached.erase(id);
        continue;
      }
      SessionsState::DetachedTheme& theme = sessions.detached_theme[id];
      bool drawn = false, closed = false;
      frame.show_viewport(ViewportSpec{id, detached_window_title(*s), kDetachedWindowSize, kDetachedWindowMinSize},
                          [&](ShellFrame& own) {
                            drawn = true;
                            if (const std::optional<std::uint64_t> xid = own.x11_window(); xid && *xid <= 0xFFFFFFFFu)
                              x11_ids[id] = static_cast<std::uint32_t>(*xid);
                            refresh_theme_and_zoom(nullptr, wish, theme.applied_dark, theme.applied_zoom);
                            closed = show_detached_session(own, *s, font);
                            // Its controls are not the main window's: the AI's list keeps to that.
                            (void)take_frame_ui_elements();
                          });
      if (!drawn) continue;
      shown.insert(id);
      mosaic.drawn_sessions.insert(id);
      if (closed) actions.push_back(act::ReturnToTab{id});
    }
  }
  dispatch_all(actions);
  std::erase_if(sessions.detached_theme, [&](const auto& kv) { return !shown.contains(kv.first); });
  // The presses in these windows are heard too (a click on an outside window shown in one
  // gives it the keyboard).
  if (x11_ids != sessions.detached_x11) {
    sessions.detached_x11 = std::move(x11_ids);
    watch_detached_window_presses();
  }
  // An outside window whose session has no window of its own (any more) lies in the main one.
  if (sessions.main_window_id)
    for (const auto& s : sessions.sessions)
      if (!shown.contains(s->id) || !sessions.detached.contains(s->id)) s->move_outside_window(*sessions.main_window_id);
}

}  // namespace calv
