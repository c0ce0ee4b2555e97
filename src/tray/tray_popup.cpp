/*
 * Opens, paints and closes the popup menu's window over an xcb connection. tray_open_menu lays out
 * the items, creates and maps the window and takes the grabs, but paints nothing: the caller
 * follows it with tray_draw_menu, and repeats that whenever the model changes. tray_close_menu
 * gives back the grabs and the X resources. The TrayPopup carries all the state between these
 * calls.
 */
#include "tray/tray_popup.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace calv {

void tray_put_image(xcb_connection_t* c, xcb_drawable_t drawable, xcb_gcontext_t gc, std::uint32_t width,
                    std::uint32_t height, std::int16_t x, std::int16_t y, std::uint8_t depth,
                    const std::vector<std::uint8_t>& bytes) {
  // Xcb reads as many bytes as it is told to, so a buffer too short for the picture is dropped
  // here. The zero test also protects the division below.
  if (width == 0 || height == 0 || bytes.size() < static_cast<std::size_t>(width) * height * 4) return;
  // A width of 294 takes 1176 bytes a row, so 51 rows (59,976 bytes) go in one strip. Above 15,000
  // pixels the quotient is 0, and the minimum of 1 keeps the loop advancing.
  const std::uint32_t rows = std::max<std::uint32_t>(1, 60000 / (width * 4));
  for (std::uint32_t top = 0; top < height; top += rows) {
    const std::uint32_t n = std::min(rows, height - top);
    const std::size_t offset = static_cast<std::size_t>(top) * width * 4;
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(n), x, static_cast<std::int16_t>(y + static_cast<std::int32_t>(top)), 0,
                  depth, static_cast<std::uint32_t>(static_cast<std::size_t>(width) * n * 4), bytes.data() + offset);
  }
  xcb_flush(c);
}

namespace {

// Waits for the server's answer; a missing reply counts as a refusal. Owner events are off, so
// pointer events are reported relative to the popup even when they happen outside it.
bool grab_pointer(xcb_connection_t* c, xcb_window_t window) {
  auto cookie = xcb_grab_pointer(c, 0, window, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_POINTER_MOTION,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(c, cookie, nullptr);
  bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  free(reply);
  return ok;
}

}  // namespace

std::optional<TrayPopup> tray_open_menu(std::vector<TrayMenuItem> items, xcb_connection_t* c, xcb_window_t root,
                                        std::uint16_t screen_width, std::uint16_t screen_height,
                                        std::int32_t px, std::int32_t py) {
  const TrayFonts& fonts = tray_font();
  TrayPopup popup;
  popup.model = tray_layout_menu(std::move(items), fonts.text ? &*fonts.text : nullptr);
  const TrayPoint at =
      tray_popup_position(px, py, popup.model.width, popup.model.height, screen_width, screen_height);

  popup.window = xcb_generate_id(c);
  const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
  // The values must stand in ascending order of their mask bits, as X reads them by position.
  const std::uint32_t values[] = {tray_menu_background, tray_menu_border, 1,
                                  XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                                      XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_EXPOSURE};
  // The checked form lets a refusal be read back right here, before anything else uses the window.
  auto cookie = xcb_create_window_checked(
      c, XCB_COPY_FROM_PARENT, popup.window, root, static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y),
      static_cast<std::uint16_t>(popup.model.width), static_cast<std::uint16_t>(popup.model.height), 1,
      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values);
  if (xcb_generic_error_t* err = xcb_request_check(c, cookie)) {
    free(err);
    return std::nullopt;
  }
  // Mapping comes before the grabs, since X refuses to grab for a window that is not viewable.
  xcb_map_window(c, popup.window);
  popup.graphics_context = xcb_generate_id(c);
  xcb_create_gc(c, popup.graphics_context, popup.window, 0, nullptr);
  xcb_flush(c);

  // The grab may fail while another client still holds the pointer, so it is tried up to 20 times,
  // 15 ms apart. This can block the calling thread for about 300 ms.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (grab_pointer(c, popup.window)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  auto kb = xcb_grab_keyboard(c, 0, popup.window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  free(xcb_grab_keyboard_reply(c, kb, nullptr));
  return popup;
}

void tray_draw_menu(const TrayPopup& popup, xcb_connection_t* c) {
  TrayCanvas canvas = tray_paint_menu(popup.model, tray_font());
  tray_put_image(c, popup.window, popup.graphics_context, canvas.width, canvas.height, 0, 0, 24, canvas.bytes);
}

void tray_close_menu(TrayPopup& popup, xcb_connection_t* c) {
  xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  xcb_free_gc(c, popup.graphics_context);
  xcb_destroy_window(c, popup.window);
  // Without the flush the ungrabs could wait in xcb's output buffer while the desktop stays
  // without its pointer.
  xcb_flush(c);
  popup.model.items.clear();
}

}  // namespace calv
