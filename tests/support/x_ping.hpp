// A round trip through another program's event loop, over X: a `_NET_WM_PING` sent to its
// window comes back to the root window when the program reads its X events (SDL answers it
// as it pumps them). The answer therefore says that every event sent before the ping (the
// clicks and keys of xdotool) has been read by the program, and that its loop came round.
#pragma once

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/wait.hpp"

namespace calv::testing {

inline xcb_atom_t x_atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// Pings the window `id` ("0x…" or decimal, as xdotool prints it) on `display`; whether its
// program answered within `limit`.
inline bool ping_window(const std::string& display, const std::string& id,
                        std::chrono::milliseconds limit = kHangLimit) {
  const xcb_window_t window = static_cast<xcb_window_t>(std::strtoul(id.c_str(), nullptr, 0));
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  const xcb_atom_t protocols = x_atom(c, "WM_PROTOCOLS"), ping = x_atom(c, "_NET_WM_PING");
  static std::uint32_t serial = 0;
  const std::uint32_t stamp = (static_cast<std::uint32_t>(::getpid()) << 12) + ++serial;
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = window;
  m.type = protocols;
  m.data.data32[0] = ping;
  m.data.data32[1] = stamp;
  m.data.data32[2] = window;
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
  xcb_flush(c);
  bool answered = false;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!answered && !xcb_connection_has_error(c) && std::chrono::steady_clock::now() < end) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* r = reinterpret_cast<const xcb_client_message_event_t*>(e);
        answered = answered || (r->type == protocols && r->data.data32[0] == ping && r->data.data32[1] == stamp);
      }
      std::free(e);
    }
    if (answered) break;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&p, 1, 100);
  }
  xcb_disconnect(c);
  return answered;
}

// What a window manager's close button sends to the window `id` ("0x…" or decimal):
// WM_DELETE_WINDOW in WM_PROTOCOLS. Whether the server took the request.
inline bool ask_window_to_close(const std::string& display, const std::string& id) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool sent = false;
  if (!xcb_connection_has_error(c)) {
    const auto window = static_cast<xcb_window_t>(std::strtoul(id.c_str(), nullptr, 0));
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = x_atom(c, "WM_PROTOCOLS");
    m.data.data32[0] = x_atom(c, "WM_DELETE_WINDOW");
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m)));
    sent = error == nullptr && m.type != XCB_ATOM_NONE && m.data.data32[0] != XCB_ATOM_NONE;
    std::free(error);
  }
  xcb_disconnect(c);
  return sent;
}

}  // namespace calv::testing
