// The popup menu's X window: override-redirect, painted in software, holding the pointer
// and keyboard grabs while it is open and releasing them on every way it closes.
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <vector>

#include "tray/tray_popup_model.hpp"

namespace calv {

struct TrayPopup {
  TrayPopupModel model;
  xcb_window_t window = 0;
  xcb_gcontext_t graphics_context = 0;
};

// Opens the popup at the pointer's root position; nothing when its window cannot be created.
std::optional<TrayPopup> tray_open_menu(std::vector<TrayMenuItem> items, xcb_connection_t* c, xcb_window_t root,
                                        std::uint16_t screen_width, std::uint16_t screen_height,
                                        std::int32_t px, std::int32_t py);
void tray_draw_menu(const TrayPopup& popup, xcb_connection_t* c);
void tray_close_menu(TrayPopup& popup, xcb_connection_t* c);

// Sends a picture of `width` x `height` pixels (4 bytes each) with PutImage (ZPixmap) at
// (x, y), in horizontal strips of at most 60,000 bytes.
void tray_put_image(xcb_connection_t* c, xcb_drawable_t drawable, xcb_gcontext_t gc, std::uint32_t width,
                    std::uint32_t height, std::int16_t x, std::int16_t y, std::uint8_t depth,
                    const std::vector<std::uint8_t>& bytes);

}  // namespace calv
