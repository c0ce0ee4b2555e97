// The outside windows of embedded programs and FreeRDP: hidden at the end of each frame when
// their session was not drawn, and given the keyboard focus when a press lands on them (a
// reparented window does not take it by itself when clicked, and its presses never reach our
// window, so the X server's own record of the presses tells).
#include <imgui.h>

#include "app/app.hpp"
#include "app/workspace/layout_ops.hpp"
#include "session/rdp/rdp_session.hpp"
#include "session/x11/x11_press_watch.hpp"
#include "session/x11/x11_window.hpp"

namespace calv {

namespace {

// The window of an embedded program or FreeRDP a session shows, once found.
std::optional<XWindow> outside_window(const Session& s) {
  if (const EmbeddedApp* a = s.embedded()) return a->window();
  if (const RdpSession* r = s.rdp()) return r->window();
  return std::nullopt;
}

}  // namespace

void App::hide_undrawn_outside_windows() {
  for (const auto& s : sessions.sessions) {
    if (mosaic.drawn_sessions.count(s->id)) continue;
    // Does nothing for a window on the desktop, or one already hidden.
    if (EmbeddedApp* e = s->embedded()) e->hide();
  }
}

void App::watch_window_presses() {
  // The watch of another window stops first.
  sessions.press_watch.reset();
  if (!sessions.main_window_id) return;
  sessions.press_watch = X11PressWatch::start(
      *sessions.main_window_id, [tx = sessions.presses.tx, w = waker](const XPress& press) mutable {
        if (tx.send(press) && w) w->request_repaint();
      });
  watch_detached_window_presses();
}

void App::watch_detached_window_presses() {
  if (!sessions.press_watch) return;
  std::vector<XWindow> others;
  for (const auto& [id, xid] : sessions.detached_x11) others.push_back(xid);
  sessions.press_watch->watch_also(std::move(others));
}

void App::take_window_presses(FrameInput& input) {
  while (std::expected<XPress, RecvError> p = sessions.presses.rx.try_recv())
    input.events.push_back(ev::ServerPress{Vec2{static_cast<float>(p->x), static_cast<float>(p->y)}, p->focus,
                                           p->window == sessions.main_window_id ? 0 : p->window});
}

void App::focus_embedded_windows(const FrameInput& input) {
  for (const InputEvent& e : input.events) {
    const auto* press = std::get_if<ev::ServerPress>(&e);
    if (!press) continue;
    if (press->window != 0) {
      // A session's window of its own: its outside window covers all of it.
      for (const auto& [id, xid] : sessions.detached_x11) {
        if (xid != press->window) continue;
        const Session* s = find_session(id);
        const std::optional<XWindow> outside = s ? outside_window(*s) : std::nullopt;
        // Else the window itself takes the keyboard back from an outside window.
        if (outside ? *outside != press->focus : press->focus > 1 && press->focus != xid)
          x11_set_focus(outside.value_or(xid));
      }
      continue;
    }
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    const Vec2 at{press->at_px.x / (scale.x > 0 ? scale.x : 1), press->at_px.y / (scale.y > 0 ? scale.y : 1)};
    const PlacedWindow* hit = nullptr;
    for (const PlacedWindow& w : mosaic.placed_windows)
      if (w.rect.contains(at)) {
        hit = &w;
        break;
      }
    if (hit) {
      if (Session* s = find_session(hit->session)) {
        const std::optional<XWindow> outside = outside_window(*s);
        if (outside && *outside != press->focus) x11_set_focus(*outside);
      }
      if (hit->pane) {
        mosaic.active_pane = *hit->pane;
        if (mosaic.layout) {
          const std::vector<std::optional<std::uint64_t>> leaves = collect_leaves(*mosaic.layout);
          if (*hit->pane < leaves.size() && leaves[*hit->pane]) nav.main_view = MainView::of_session(*leaves[*hit->pane]);
        }
      }
    } else if (sessions.main_window_id && press->focus > 1 && press->focus != *sessions.main_window_id) {
      // Elsewhere in the window while an outside window holds the keyboard: it comes back.
      x11_set_focus(*sessions.main_window_id);
    }
  }
}

}  // namespace calv
