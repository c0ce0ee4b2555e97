// The outside windows of embedded programs and FreeRDP at the end of each frame: hidden when
// their session was not drawn, and given the keyboard focus on a press (a reparented window
// does not take it by itself when clicked).
#include <imgui.h>

#include "app/app.hpp"
#include "app/workspace/layout_ops.hpp"
#include "session/rdp/rdp_session.hpp"
#include "session/x11/x11_window.hpp"

namespace calv {

void App::hide_undrawn_outside_windows() {
  for (const auto& s : sessions.sessions) {
    if (mosaic.drawn_sessions.count(s->id)) continue;
    // Does nothing for a window on the desktop, or one already hidden.
    if (EmbeddedApp* e = s->embedded()) e->hide();
  }
}

void App::focus_embedded_windows() {
  if (!sessions.main_window_id) return;
  const XWindow main = *sessions.main_window_id;
  if (mosaic.placed_windows.empty()) {
    sessions.pointer_was_down = false;
    return;
  }
  std::optional<XPointer> p = x11_query_pointer(main);
  if (!p) return;
  if (p->button_down && !sessions.pointer_was_down && x11_pointer_over(main)) {
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    const Vec2 at{static_cast<float>(p->x) / (scale.x > 0 ? scale.x : 1), static_cast<float>(p->y) / (scale.y > 0 ? scale.y : 1)};
    const PlacedWindow* hit = nullptr;
    for (const PlacedWindow& w : mosaic.placed_windows)
      if (w.rect.contains(at)) {
        hit = &w;
        break;
      }
    if (hit) {
      if (Session* s = find_session(hit->session)) {
        if (EmbeddedApp* e = s->embedded(); e && e->window()) x11_set_focus(*e->window());
        if (RdpSession* r = s->rdp(); r && r->window()) x11_set_focus(*r->window());
      }
      if (hit->pane) {
        mosaic.active_pane = *hit->pane;
        if (mosaic.layout) {
          const std::vector<std::optional<std::uint64_t>> leaves = collect_leaves(*mosaic.layout);
          if (*hit->pane < leaves.size() && leaves[*hit->pane]) nav.main_view = MainView::of_session(*leaves[*hit->pane]);
        }
      }
    } else {
      const XWindow focused = x11_focused_window();
      if (focused != 0 && focused != 1 && focused != main) x11_set_focus(main);
    }
  }
  sessions.pointer_was_down = p->button_down;
}

}  // namespace calv
