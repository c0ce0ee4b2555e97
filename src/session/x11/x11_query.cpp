// Questions to the server: the pointer, the focus, the idle time.
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "session/x11/x11_internal.hpp"

namespace calv {

bool X11Display::pointer_over(XWindow window) {
  if (!conn_) return false;
  XReply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr));
  if (!p) return false;
  // Climb to the top-level window (the child of the root) and compare it with the one under
  // the pointer.
  XWindow w = window;
  for (int step = 0; step < 16; ++step) {
    XReply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr));
    if (!t) return false;
    if (t->parent == XCB_WINDOW_NONE || t->parent == root_) return p->child == w;
    w = t->parent;
  }
  return false;
}

std::optional<XPointer> X11Display::query_pointer(XWindow window) {
  if (!conn_) return std::nullopt;
  XReply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, window), nullptr));
  if (!p) return std::nullopt;
  constexpr std::uint16_t kButtons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3;
  return XPointer{p->win_x, p->win_y, (p->mask & kButtons) != 0};
}

XWindow X11Display::focused_window() {
  if (!conn_) return 0;
  XReply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  return r ? r->focus : 0;
}

std::optional<std::uint32_t> X11Display::screen_saver_query() {
  if (!conn_) return std::nullopt;
  // XCB asks the server about the extension once and remembers the answer.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_screensaver_id);
  if (!ext || !ext->present) return std::nullopt;
  XReply<xcb_screensaver_query_info_reply_t> r(
      xcb_screensaver_query_info_reply(conn_, xcb_screensaver_query_info(conn_, root_), nullptr));
  if (!r) return std::nullopt;
  return r->ms_since_user_input;
}

}  // namespace calv
