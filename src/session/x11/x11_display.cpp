// The connection: opening it, the process-wide instance, and the small requests that every
// other part builds on.
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "base/utf8.hpp"
#include "session/x11/x11_internal.hpp"

namespace calv {

X11Display& X11Display::shared() {
  static std::once_flag once;
  // Kept for the whole process: frame-drawn pumps and other threads may use it until exit.
  static std::shared_ptr<X11Display>* instance = nullptr;
  // A shared_ptr must own the object, since embed_window calls shared_from_this. open() returns an
  // object even when the display cannot be reached, so the dereference below holds.
  std::call_once(once, [] { instance = new std::shared_ptr<X11Display>(open()); });
  return **instance;
}

std::shared_ptr<X11Display> X11Display::open(std::optional<std::string> display_name) {
  std::shared_ptr<X11Display> d(new X11Display);
  d->connect(display_name ? display_name->c_str() : nullptr);
  return d;
}

// The members are set only at the very end, so an early return leaves conn_ null and present()
// false.
void X11Display::connect(const char* display_name) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(display_name, &screen);
  if (xcb_connection_has_error(c)) {
    // XCB returns an object even for a failed connection, and it has to be released too.
    xcb_disconnect(c);
    return;
  }
  // The screen that DISPLAY selects must be one the server has.
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // With DISPLAY ":0.1" screen is 1, so one step reaches the second root; rem falls to 0 when the
  // number runs past the last screen.
  for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
  if (screen < 0 || it.rem <= 0) {
    xcb_disconnect(c);
    return;
  }
  xcb_window_t root = it.data->root;

  // All atoms in one round trip: the EWMH set and ours.
  auto ewmh = std::make_unique<Ewmh>();
  ewmh->screen = screen;
  xcb_intern_atom_cookie_t* ewmh_cookies = xcb_ewmh_init_atoms(c, &ewmh->e);
  // The 0 is only_if_exists: the server creates a missing atom, so this works before any window
  // manager has run. The number after it must equal the name's length.
  auto frame_drawn = xcb_intern_atom(c, 0, 19, "_NET_WM_FRAME_DRAWN");
  auto wm_delete = xcb_intern_atom(c, 0, 16, "WM_DELETE_WINDOW");
  auto wm_state = xcb_intern_atom(c, 0, 8, "WM_STATE");
  bool ok = ewmh_cookies && xcb_ewmh_init_atoms_replies(&ewmh->e, ewmh_cookies, nullptr);
  ewmh->ready = ok;
  auto atoms = std::make_unique<Atoms>();
  XReply<xcb_intern_atom_reply_t> r1(xcb_intern_atom_reply(c, frame_drawn, nullptr));
  XReply<xcb_intern_atom_reply_t> r2(xcb_intern_atom_reply(c, wm_delete, nullptr));
  XReply<xcb_intern_atom_reply_t> r3(xcb_intern_atom_reply(c, wm_state, nullptr));
  if (!ok || !r1 || !r2 || !r3) {
    if (ewmh->ready) xcb_ewmh_connection_wipe(&ewmh->e);
    xcb_disconnect(c);
    return;
  }
  atoms->frame_drawn = r1->atom;
  atoms->wm_delete_window = r2->atom;
  atoms->wm_state = r3->atom;

  conn_ = c;
  root_ = root;
  ewmh_ = std::move(ewmh);
  atoms_ = std::move(atoms);
  shm_ = std::make_unique<Shm>();
}

// The EWMH data is wiped before the connection closes; shm_ is destroyed after this body, so its
// memory is unmapped last.
X11Display::~X11Display() {
  if (!conn_) return;
  if (ewmh_ && ewmh_->ready) xcb_ewmh_connection_wipe(&ewmh_->e);
  xcb_disconnect(conn_);
}

// Does not test conn_, so callers must have made sure of a connection.
void X11Display::flush() {
  xcb_flush(conn_);
  while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) std::free(ev);
}

std::optional<std::string> X11Display::utf8_property(XWindow window, XAtom property, XAtom type) {
  if (!conn_) return std::nullopt;
  // The length counts 32-bit units, so at most 4096 bytes are read. Longer text is cut there,
  // possibly inside a character, which is one reason to pass it through sanitize_utf8.
  XReply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, window, property, type, 0, 1024), nullptr));
  if (!r) return std::nullopt;
  int len = xcb_get_property_value_length(r.get());
  if (len <= 0) return std::nullopt;
  return sanitize_utf8({static_cast<const char*>(xcb_get_property_value(r.get())), static_cast<std::size_t>(len)});
}

std::vector<std::uint32_t> X11Display::property_u32s(XWindow window, std::string_view property, XAtom type) {
  auto atom = intern_atom(property);
  if (!atom) return {};
  XReply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, window, *atom, type, 0, 4096), nullptr));
  // An absent property has format 0, and one of another type comes with an empty value, so both
  // give an empty list.
  if (!r || r->format != 32) return {};
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
  return std::vector<std::uint32_t>(v, v + xcb_get_property_value_length(r.get()) / 4);
}

std::optional<XAtom> X11Display::intern_atom(std::string_view name) {
  // The request carries the name's length in 16 bits, so a longer name could not be sent whole.
  if (!conn_ || name.size() > 0xFFFF) return std::nullopt;
  XReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  if (!r || r->atom == XCB_ATOM_NONE) return std::nullopt;
  return r->atom;
}

bool X11Display::is_viewable(XWindow window) {
  if (!conn_) return false;
  XReply<xcb_get_window_attributes_reply_t> r(
      xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr));
  // Viewable takes more than being mapped: a mapped window inside an unmapped parent gives false.
  return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool X11Display::window_exists(XWindow window) {
  if (!conn_) return false;
  XReply<xcb_get_window_attributes_reply_t> r(
      xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), nullptr));
  // A bad window id gives an error and so a null reply, as does a broken connection;
  // frame_drawn_pump ends on either.
  return r != nullptr;
}

std::optional<XWindowSize> X11Display::window_size(XWindow window) {
  if (!conn_) return std::nullopt;
  XReply<xcb_get_geometry_reply_t> r(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr));
  if (!r) return std::nullopt;
  return XWindowSize{r->width, r->height};
}

// The server lists children from bottom to top, which grab_window_frame relies on when it takes
// the last. An empty result can also mean that the window is gone.
std::vector<XWindow> X11Display::children(XWindow window) {
  if (!conn_) return {};
  XReply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr));
  if (!r) return {};
  const xcb_window_t* kids = xcb_query_tree_children(r.get());
  return std::vector<XWindow>(kids, kids + xcb_query_tree_children_length(r.get()));
}

}  // namespace calv
