// What the window helpers' source files share: the parts of X11Display that name XCB types.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "session/x11/x11_display.hpp"

namespace calv {

struct X11Display::Ewmh {
  xcb_ewmh_connection_t e{};
  int screen = 0;  // the connection's default screen, an index into e.screens
  bool ready = false;
};

// Atoms that the EWMH helper library does not intern for us.
struct X11Display::Atoms {
  xcb_atom_t frame_drawn = XCB_ATOM_NONE;       // _NET_WM_FRAME_DRAWN
  xcb_atom_t wm_delete_window = XCB_ATOM_NONE;  // WM_DELETE_WINDOW
  xcb_atom_t wm_state = XCB_ATOM_NONE;          // WM_STATE
};

// The memory the server writes window pictures into (MIT-SHM), kept from one picture to the
// next and grown when a larger one is asked for. The mutex covers the whole use of the
// segment, from the request to the last byte read.
struct X11Display::Shm {
  std::mutex mutex;
  bool checked = false;  // the extension was looked for
  bool usable = false;   // present, recent enough, and our memory reached the server
  std::uint32_t seg = 0;
  std::uint8_t* addr = nullptr;
  std::size_t size = 0;
  Shm() = default;
  Shm(const Shm&) = delete;
  Shm& operator=(const Shm&) = delete;
  ~Shm();
};

struct XcbFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
// A reply of the server, allocated by XCB.
template <typename T>
using XReply = std::unique_ptr<T, XcbFree>;

}  // namespace calv
