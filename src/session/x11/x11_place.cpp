// Containers, embedding, placement, focus and closing: requests sent without waiting for the
// server. Their errors (a window that has just gone) are thrown away by flush().
#include <xcb/xcb.h>

#include "session/x11/x11_internal.hpp"
#include "session/x11/x11_match.hpp"

namespace calv {

std::optional<XWindow> X11Display::create_child_window(XWindow parent) {
  if (!conn_) return std::nullopt;
  xcb_window_t id = xcb_generate_id(conn_);
  if (id == static_cast<xcb_window_t>(-1)) return std::nullopt;
  const std::uint32_t values[] = {0 /* black background */,
                                  XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, id, parent, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  // The window exists on the server before its id is handed out: another connection may use
  // it next (reparent into it), and the server does not order requests across connections.
  XReply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  if (xcb_connection_has_error(conn_)) return std::nullopt;
  return id;
}

void X11Display::destroy_window(XWindow window) {
  if (!conn_) return;
  xcb_destroy_window(conn_, window);
  flush();
}

void X11Display::send_client_message(XWindow window, XAtom type, std::uint32_t data0) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = type;
  ev.data.data32[0] = data0;  // the other words stay 0 (for WM_DELETE_WINDOW: time CurrentTime)
  xcb_send_event(conn_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
}

void X11Display::place_window(XWindow window, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, bool visible) {
  if (!conn_) return;
  if (visible) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                    at_least_one(width), at_least_one(height), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(conn_, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_map_window(conn_, window);
  } else {
    xcb_unmap_window(conn_, window);
  }
  flush();
}

void X11Display::resize_window(XWindow window, std::int32_t width, std::int32_t height) {
  if (!conn_) return;
  const std::uint32_t values[] = {0, 0, at_least_one(width), at_least_one(height)};
  xcb_configure_window(
      conn_, window,
      XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  flush();
}

void X11Display::map_managed(XWindow window) {
  if (!conn_) return;
  const std::uint32_t override_redirect = 0;
  xcb_change_window_attributes(conn_, window, XCB_CW_OVERRIDE_REDIRECT, &override_redirect);
  xcb_map_window(conn_, window);
  flush();
}

void X11Display::set_focus(XWindow window) {
  if (!conn_) return;
  // No question first: the server refuses a window that is not viewable (or gone), and that
  // error is thrown away like any other here, so the caller never waits for a reply.
  xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  flush();
}

void X11Display::close_window(XWindow window) {
  if (!conn_) return;
  send_client_message(window, ewmh_->e.WM_PROTOCOLS, atoms_->wm_delete_window);
  flush();
}

}  // namespace calv
