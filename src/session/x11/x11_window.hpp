// X11 window helpers over the program's one shared X connection: finding the windows of
// outside programs, pulling them into container windows, placing, showing, hiding, focusing,
// capturing and closing them, and asking the server where the pointer is, which window has
// the keyboard focus and how long the user has been idle.
//
// The connection is opened on the display named by DISPLAY the first time any helper is
// called, from whichever thread, and kept until the process ends; it is never reopened, so a
// process started without a reachable X server has no X11 features for its whole life.
//
// No helper reports an error and none waits for long: when there is no X server, when a
// request fails (a window that has just disappeared, a server that went away) or when a
// reply has an unexpected form, each returns its empty result (std::nullopt, false, 0, an
// empty list or text) and the caller tries again in a later frame. Requests sent without
// waiting are never checked, so acting on a stale window id is harmless. Helpers that need a
// reply make one round trip to the server (the window searches pipeline theirs).
//
// Every helper may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/rgba_image.hpp"

namespace calv {

// X11 resource ids; 0 means none.
using XWindow = std::uint32_t;
using XAtom = std::uint32_t;

struct XWindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const XWindowSize&, const XWindowSize&) = default;
};

// A rectangle of a window in pixels: left and top included, right and bottom excluded.
struct XArea {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const XArea&, const XArea&) = default;
};

// The pointer relative to a window, and whether button 1, 2 or 3 is down.
struct XPointer {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool button_down = false;
  friend bool operator==(const XPointer&, const XPointer&) = default;
};

// ---- Finding windows -------------------------------------------------------------------

// The first viewable top-level window (in _NET_CLIENT_LIST order, or the root's children
// when no window manager publishes that list) that belongs to one of `pids`: its
// _NET_WM_PID (first value), or, for a window that does not carry one, the process the
// X server knows as its local client. With `window_class`, the window must also carry that
// word, compared without case, as either half of its WM_CLASS.
std::optional<XWindow> x11_windows_of_pid(std::span<const std::uint32_t> pids,
                                          std::optional<std::string_view> window_class = std::nullopt);

// The first viewable top-level window whose title matches `prefix` and `suffix` (see
// window_title_matches).
std::optional<XWindow> x11_find_window(std::string_view prefix, std::string_view suffix);

// True when a window title matches: the title, trimmed of white space and lower-cased,
// begins with the lower-cased prefix and ends with the lower-cased suffix. A prefix that
// ends in " - " also accepts the title beginning with the text before it followed by "@"
// ("12 - " matches "12@host ..."). Empty prefix and suffix match any title.
bool window_title_matches(std::string_view title, std::string_view prefix, std::string_view suffix);

// The window's title: _NET_WM_NAME, else WM_NAME; empty when it has neither.
std::string x11_window_title(XWindow window);

// ---- Properties and state --------------------------------------------------------------

// A text property of the given type (at most 4 KiB read), invalid UTF-8 replaced;
// nullopt when missing, of another type or empty.
std::optional<std::string> x11_utf8_property(XWindow window, XAtom property, XAtom type);
// A list of 32-bit values (the property named `property`, of type `type`); empty when
// missing, of another type or not of 32-bit format.
std::vector<std::uint32_t> x11_property_u32s(XWindow window, std::string_view property, XAtom type);
// The atom of that name, created on the server when it does not exist yet.
std::optional<XAtom> x11_intern_atom(std::string_view name);

bool x11_is_viewable(XWindow window);
bool x11_window_exists(XWindow window);
std::optional<XWindowSize> x11_window_size(XWindow window);
// Child windows in stacking order, bottom first.
std::vector<XWindow> x11_children(XWindow window);

// ---- Containers and embedding ----------------------------------------------------------

// A new 1×1 black container window, child of `parent`, unmapped; size and show it with
// x11_place_window. FreeRDP draws into it; other programs' windows are embedded into it.
std::optional<XWindow> x11_create_child_window(XWindow parent);
void x11_destroy_window(XWindow window);

// Takes `child` away from the window manager (override-redirect), reparents it into
// `container` at (0, 0) and maps it. The first time a window is embedded, a thread starts
// sending it _NET_WM_FRAME_DRAWN about 60 times a second (programs that wait for a
// compositor's frame acknowledgement keep drawing), until the window is destroyed;
// embedding it again while that runs starts nothing more.
void x11_embed_window(XWindow child, XWindow container);

// Visible: moves and sizes the window (width and height at least 1), raises it among its
// siblings and maps it. Not visible: unmaps it, whatever the geometry.
void x11_place_window(XWindow window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      bool visible);
// Moves the window to (0, 0) of its parent with that size (at least 1×1).
void x11_resize_window(XWindow window, std::int32_t width, std::int32_t height);
// Unmaps the window and gives it back to the root window at (0, 0).
void x11_unmap_to_root(XWindow window);
// Hands the window to the window manager again (override-redirect off) and maps it.
void x11_map_managed(XWindow window);
// Gives the window the keyboard focus (reverting to its parent) when it is viewable; the
// server refuses it otherwise. Nothing waits for its answer.
void x11_set_focus(XWindow window);
// Asks the window's program to close it (WM_DELETE_WINDOW); the program decides.
void x11_close_window(XWindow window);

// ---- Pictures, pointer, focus, idle time -----------------------------------------------

// The window's picture, RGBA with alpha 255; nullopt unless the window is viewable on a
// visual of at least 24 bits. With `area`, only that part of it, the right and bottom edges
// clamped to the window; nullopt when nothing of it is left. Taken through shared memory
// when the server offers it, else with the core GetImage request. The pixels are written into
// `storage`, the memory of an earlier picture (or none).
std::optional<RgbaImage> x11_capture_window(XWindow window, std::optional<XArea> area = std::nullopt,
                                            std::vector<std::uint8_t> storage = {});
// True when the pointer lies over the top-level window that contains `window` (at most 16
// levels below the root).
bool x11_pointer_over(XWindow window);
std::optional<XPointer> x11_query_pointer(XWindow window);
// The window holding the keyboard focus (0 none, 1 pointer root); 0 without a server.
XWindow x11_focused_window();
// Milliseconds since the last user input, from the MIT-SCREEN-SAVER extension.
std::optional<std::uint32_t> x11_screen_saver_query();

}  // namespace calv
