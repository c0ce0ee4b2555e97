// The system-tray icon: docked into the desktop's tray (freedesktop system-tray protocol with
// XEmbed) on an X connection and a thread of its own. A left click hides or shows the main
// window, a right click opens the popup menu; the tray thread changes the main window's
// visibility itself and sends everything else to the interface as TrayEvents.
//
// A tray host may come later than the window or go away: the thread watches the tray
// selection, docks again when a new host takes it, and shows the main window when the host
// that held the icon disappears, so that a window hidden into the tray is never lost.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/rgba_image.hpp"
#include "base/waker.hpp"

namespace calv {

// Creates the icon, asks the tray host to dock it when there is one, and starts the tray
// thread. False when there is no X display or the icon cannot be created.
bool dock_tray_icon(std::uint32_t main_window, const RgbaImage& logo, std::string_view name,
                    std::shared_ptr<Waker> waker);

// Asks the tray thread to withdraw the main window (the "ZV_TRAY_HIDE" message to the icon
// window, sent from a connection of its own). Nothing while there is no icon.
void tray_hide_main_window();

// The small X operations on the main window; errors are swallowed.
std::optional<xcb_atom_t> tray_intern_atom(xcb_connection_t* c, std::string_view name);
bool tray_window_viewable(xcb_connection_t* c, xcb_window_t window);
void tray_show_window(xcb_connection_t* c, xcb_window_t root, xcb_window_t window);
void tray_withdraw_window(xcb_connection_t* c, xcb_window_t root, xcb_window_t window);
void tray_toggle_main_window(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, Waker* waker);

// Runs a chosen menu item: the toggle acts at once; the others (after showing the window,
// except lock and quit) go to the interface's queue.
void tray_menu_activate(xcb_connection_t* c, xcb_window_t root, xcb_window_t main_window, std::uint32_t kind,
                        std::uint64_t value, Waker* waker);

}  // namespace calv
