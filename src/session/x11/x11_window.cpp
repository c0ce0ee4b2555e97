// The free functions: the helpers on the process-wide connection.
#include "session/x11/x11_window.hpp"

#include "session/x11/x11_display.hpp"

namespace calv {

namespace {
// A function rather than a reference at namespace scope, so that nothing touches the connection
// during static initialization; the first helper called does.
X11Display& d() { return X11Display::shared(); }
}  // namespace

// `pids` and `window_class` are only read during the call, so temporaries will do.
std::optional<XWindow> x11_windows_of_pid(std::span<const std::uint32_t> pids,
                                          std::optional<std::string_view> window_class) {
  return d().windows_of_pid(pids, window_class);
}
std::optional<XWindow> x11_find_window(std::string_view prefix, std::string_view suffix) {
  return d().find_window(prefix, suffix);
}
std::string x11_window_title(XWindow window) { return d().window_title(window); }
std::optional<std::string> x11_utf8_property(XWindow window, XAtom property, XAtom type) {
  return d().utf8_property(window, property, type);
}
std::vector<std::uint32_t> x11_property_u32s(XWindow window, std::string_view property, XAtom type) {
  return d().property_u32s(window, property, type);
}
std::optional<XAtom> x11_intern_atom(std::string_view name) { return d().intern_atom(name); }
bool x11_is_viewable(XWindow window) { return d().is_viewable(window); }
bool x11_window_exists(XWindow window) { return d().window_exists(window); }
std::optional<XWindowSize> x11_window_size(XWindow window) { return d().window_size(window); }
std::vector<XWindow> x11_children(XWindow window) { return d().children(window); }

std::optional<XWindow> x11_create_child_window(XWindow parent) { return d().create_child_window(parent); }
void x11_destroy_window(XWindow window) { d().destroy_window(window); }
void x11_embed_window(XWindow child, XWindow container) { d().embed_window(child, container); }
// A negative position is passed on as its 32-bit pattern, while a width or height of 0 or -5 is
// sent as 1, since X rejects a zero size.
void x11_place_window(XWindow window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      bool visible) {
  d().place_window(window, x, y, width, height, visible);
}
// Also resets the position to (0, 0), but neither maps nor raises the window, unlike
// x11_place_window.
void x11_resize_window(XWindow window, std::int32_t width, std::int32_t height) {
  d().resize_window(window, width, height);
}
void x11_unmap_to_root(XWindow window) { d().unmap_to_root(window); }
void x11_move_to_parent(XWindow window, XWindow parent) { d().move_to_parent(window, parent); }
void x11_map_managed(XWindow window) { d().map_managed(window); }
void x11_remap_window(XWindow window) { d().remap_window(window); }
// Returning does not mean that the focus has moved; x11_focused_window tells who holds it.
void x11_set_focus(XWindow window) { d().set_focus(window); }
void x11_close_window(XWindow window) { d().close_window(window); }

// `storage` is given up whatever the outcome: a buffer moved in does not come back when the result
// is nullopt.
std::optional<RgbaImage> x11_capture_window(XWindow window, std::optional<XArea> area,
                                            std::vector<std::uint8_t> storage) {
  return d().capture_window(window, area, std::move(storage));
}
// Costs one round trip for the pointer and one for each level climbed: three for a window inside a
// container that is itself a child of the root.
bool x11_pointer_over(XWindow window) { return d().pointer_over(window); }
// The position may be negative or beyond the window's size, because the pointer need not be inside
// it.
std::optional<XPointer> x11_query_pointer(XWindow window) { return d().query_pointer(window); }
XWindow x11_focused_window() { return d().focused_window(); }
std::optional<std::uint32_t> x11_screen_saver_query() { return d().screen_saver_query(); }

}  // namespace calv
