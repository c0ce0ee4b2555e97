/*
 * Places an icon in the X11 system tray and runs its clicks, popup menu and show or hide requests
 * on a thread of its own. dock_tray_icon opens a connection, creates the window, asks the tray
 * host to embed it and hands everything to tray_thread, which passes events to handle_event until
 * the connection breaks. The rest of the program sees only tray_window() and tray_embedded(), and
 * gets menu choices through push_tray_event. tray_hide_main_window works the other way: it sends
 * the icon window a message that the thread answers by withdrawing the main window.
 */
#include "tray/tray_icon.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tray/tray_icon_pixels.hpp"
#include "tray/tray_popup.hpp"
#include "tray/tray_queue.hpp"

namespace calv {

namespace {

constexpr std::uint32_t kRequestDock = 0;  // SYSTEM_TRAY_REQUEST_DOCK

// All the state of one docked icon. dock_tray_icon fills it and then moves it into the thread,
// which alone uses it from then on, so the fields need no lock.
struct TrayIcon {
  xcb_connection_t* connection = nullptr;
  xcb_window_t icon_window = 0;
  xcb_gcontext_t graphics_context = 0;
  bool argb = false;
  RgbaImage logo;
  xcb_atom_t hide_atom = 0;
  xcb_window_t root = 0;
  xcb_window_t main_window = 0;
  std::shared_ptr<Waker> ctx;
  std::uint16_t screen_width = 0, screen_height = 0;
  std::uint16_t icon_size = 24;
  std::optional<TrayPopup> popup;
  // The tray selection and the host that holds it now (0: none).
  xcb_atom_t selection = 0, opcode = 0, manager = 0;
  xcb_window_t owner = 0;
};

// Asks the server and waits for the reply. A failed request gives 0, the same as a selection
// without an owner.
xcb_window_t selection_owner(xcb_connection_t* c, xcb_atom_t selection) {
  xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  xcb_window_t owner = r ? r->owner : 0;
  free(r);
  return owner;
}

// The visual the tray host asks its icons to use; 0 when it names none.
xcb_visualid_t tray_visual(xcb_connection_t* c, xcb_window_t owner) {
  std::optional<xcb_atom_t> atom = tray_intern_atom(c, "_NET_SYSTEM_TRAY_VISUAL");
  if (!atom) return 0;
  auto cookie = xcb_get_property(c, 0, owner, *atom, XCB_ATOM_VISUALID, 0, 1);
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
  xcb_visualid_t visual = 0;
  // The property must hold at least one 32-bit value; any other shape counts as no visual named.
  if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4) {
    std::memcpy(&visual, xcb_get_property_value(r), 4);
  }
  free(r);
  return visual;
}

// The receiver depends on the mask: with an empty one the server delivers the event to the client
// that created the destination window, otherwise to the clients that selected one of those events
// on it.
void send_client_message(xcb_connection_t* c, xcb_window_t destination, xcb_window_t window, xcb_atom_t type,
                         std::uint32_t event_mask, const std::uint32_t (&data)[5]) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = type;
  for (int i = 0; i < 5; ++i) ev.data.data32[i] = data[i];
  xcb_send_event(c, 0, destination, event_mask, reinterpret_cast<const char*>(&ev));
}

// Watches the host's window (its end is the end of the docking) and asks it to dock the icon.
void request_dock(TrayIcon& t, xcb_window_t owner) {
  // Remembered so that handle_event can tell this host's DestroyNotify from others. The event mask
  // set next is what makes the server report it.
  t.owner = owner;
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(t.connection, owner, XCB_CW_EVENT_MASK, &mask);
  send_client_message(t.connection, owner, owner, t.opcode, XCB_EVENT_MASK_NO_EVENT,
                      {XCB_CURRENT_TIME, kRequestDock, t.icon_window, 0, 0});
  xcb_flush(t.connection);
}

// The host that held the icon went away: the icon leaves the screen, and a main window
// hidden into the tray comes back, since nothing else could bring it back.
void host_lost(TrayIcon& t) {
  t.owner = 0;
  // Reads and clears the flag in one step, so when the host's end is reported twice, by a reparent
  // to the root and by a destroy, the second call stops here. An icon that was never embedded
  // stops here as well.
  if (!tray_embedded().exchange(false)) return;
  // A window given back to the root while still mapped would stand on the desktop as a window of
  // its own.
  xcb_unmap_window(t.connection, t.icon_window);
  if (t.popup) {
    tray_close_menu(*t.popup, t.connection);
    t.popup.reset();
  }
  if (!tray_window_viewable(t.connection, t.main_window)) {
    tray_show_window(t.connection, t.root, t.main_window);
    if (t.ctx) t.ctx->request_repaint();
  }
  xcb_flush(t.connection);
}

void draw_icon(TrayIcon& t) {
  // The last known icon_size stands in when the geometry request fails.
  std::uint32_t w = t.icon_size, h = t.icon_size;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(t.connection, xcb_get_geometry(t.connection, t.icon_window), nullptr);
  if (g) {
    w = g->width;
    h = g->height;
  }
  free(g);
  // The logo is a square on the shorter side of the window, but at least 8 pixels.
  const std::uint32_t edge = std::max<std::uint32_t>(std::min(w, h), 8);
  // Width and height 0 mean the rest of the window, so all of it returns to the background before
  // the image is put on top.
  xcb_clear_area(t.connection, 0, t.icon_window, 0, 0, 0, 0);
  std::vector<std::uint8_t> pixels = tray_draw_icon(t.logo, edge, t.argb);
  // Centres the square: a 30 x 24 window gives edge 24, x 3 and y 0. The signed arithmetic matters
  // when the window is smaller than 8 pixels: width 4 gives x -2.
  const auto x = static_cast<std::int16_t>((static_cast<std::int32_t>(w) - static_cast<std::int32_t>(edge)) / 2);
  const auto y = static_cast<std::int16_t>((static_cast<std::int32_t>(h) - static_cast<std::int32_t>(edge)) / 2);
  tray_put_image(t.connection, t.icon_window, t.graphics_context, edge, edge, x, y, t.argb ? 32 : 24, pixels);
}

// Does nothing when no popup is open, so callers need not check first.
void close_popup(TrayIcon& t) {
  if (!t.popup) return;
  tray_close_menu(*t.popup, t.connection);
  t.popup.reset();
}

void open_popup(TrayIcon& t, std::int32_t root_x, std::int32_t root_y) {
  // An open popup is closed first, since assigning over t.popup would not pass through
  // tray_close_menu.
  close_popup(t);
  // The main window's state is read at each opening, because the toggle item's label depends on
  // it.
  const bool viewable = tray_window_viewable(t.connection, t.main_window);
  std::vector<TrayMenuItem> items = take_tray_menu();
  label_toggle_item(items, viewable);
  t.popup = tray_open_menu(std::move(items), t.connection, t.root, t.screen_width, t.screen_height, root_x, root_y);
}

// Closes the popup, then runs the item it pointed at, if any.
void run_popup_item(TrayIcon& t, std::optional<std::size_t> index) {
  std::optional<TrayMenuItem> item;
  // The item is copied out before close_popup destroys the model it lives in. An absent or
  // out-of-range index leaves it empty, and the popup just closes.
  if (t.popup && index && *index < t.popup->model.items.size()) item = t.popup->model.items[*index].item;
  close_popup(t);
  if (item) tray_menu_activate(t.connection, t.root, t.main_window, item->kind, item->value, t.ctx.get());
}

// Compares raw keycodes, not key symbols, so the keyboard layout is not consulted. 9 closes the
// menu without running anything, 36 and 104 run the selected row, 116 and 111 step the selection
// in opposite directions. The caller must have checked that a popup is open.
void popup_key(TrayIcon& t, std::uint8_t keycode) {
  TrayPopup& p = *t.popup;
  switch (keycode) {
    case 9: close_popup(t); break;
    case 36:
    case 104: run_popup_item(t, p.model.selected); break;
    case 116:
    case 111:
      tray_menu_step(p.model, keycode == 116);
      tray_draw_menu(p, t.connection);
      break;
    default: break;
  }
}

void popup_motion(TrayIcon& t, std::int32_t x, std::int32_t y) {
  TrayPopup& p = *t.popup;
  std::optional<std::size_t> hit = tray_menu_item_at(p.model, x, y);
  // Motion within the row already selected ends here, so the menu is redrawn only when the
  // selection changes.
  if (hit == p.model.selected) return;
  if (!hit && !p.model.selected) return;
  p.model.selected = hit;
  tray_draw_menu(p, t.connection);
}

// Handles one event and leaves freeing it to tray_thread.
void handle_event(TrayIcon& t, xcb_generic_event_t* ev) {
  xcb_connection_t* c = t.connection;
  // The high bit marks events sent by other clients. It is masked off because the MANAGER and hide
  // messages arrive that way. Errors of unchecked requests come through the same queue with type 0
  // and fall to the default case.
  switch (ev->response_type & 0x7f) {
    case XCB_BUTTON_PRESS: {
      auto* e = reinterpret_cast<xcb_button_press_event_t*>(ev);
      // A press in the popup closes it whether or not it hits an item. Outside the popup, button 1
      // toggles the main window and button 3 opens the menu at the pointer's position on the root
      // window.
      if (t.popup && e->event == t.popup->window) {
        std::optional<std::size_t> hit = tray_menu_item_at(t.popup->model, e->event_x, e->event_y);
        run_popup_item(t, hit);
      } else if (e->detail == 1) {
        tray_toggle_main_window(c, t.root, t.main_window, t.ctx.get());
      } else if (e->detail == 3) {
        open_popup(t, e->root_x, e->root_y);
      }
      break;
    }
    // Two messages matter: the hide request from tray_hide_main_window, addressed to the icon, and
    // a host's MANAGER announcement on the root, which carries the selection in word 1 and the
    // host's window in word 2. When word 2 is 0 the owner is asked from the server.
    case XCB_CLIENT_MESSAGE: {
      auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
      if (e->window == t.icon_window && t.hide_atom != 0 && e->type == t.hide_atom) {
        tray_withdraw_window(c, t.root, t.main_window);
      } else if (e->window == t.root && e->type == t.manager && e->data.data32[1] == t.selection) {
        // A tray host took the selection (started late, or restarted).
        request_dock(t, e->data.data32[2] != 0 ? e->data.data32[2] : selection_owner(c, t.selection));
      }
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
      if (e->window == t.icon_window) t.icon_size = std::max<std::uint16_t>(std::min(e->width, e->height), 8);
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
      if (e->window != t.icon_window) break;
      // The root as parent means that the icon has left its host; any other parent means that a
      // host has taken it in. This event, not the dock request, is what sets tray_embedded().
      if (e->parent == t.root) {
        host_lost(t);
      } else {
        tray_embedded() = true;
      }
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
      if (t.owner != 0 && e->window == t.owner) host_lost(t);
      break;
    }
    case XCB_EXPOSE: {
      auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
      // Exposures come in series and count tells how many follow, so the icon is drawn once, at
      // the last of them.
      if (e->window == t.icon_window && e->count == 0) {
        draw_icon(t);
      } else if (t.popup && e->window == t.popup->window) {
        tray_draw_menu(*t.popup, c);
      }
      break;
    }
    case XCB_KEY_PRESS:
      if (t.popup) popup_key(t, reinterpret_cast<xcb_key_press_event_t*>(ev)->detail);
      break;
    case XCB_MOTION_NOTIFY:
      if (t.popup) {
        auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
        if (e->event == t.popup->window) popup_motion(t, e->event_x, e->event_y);
      }
      break;
    default: break;
  }
}

// The thread's body, which owns the icon state. xcb_wait_for_event blocks and returns null only
// once the connection has failed, which ends the loop.
void tray_thread(std::unique_ptr<TrayIcon> t) {
  while (xcb_generic_event_t* ev = xcb_wait_for_event(t->connection)) {
    handle_event(*t, ev);
    free(ev);
  }
  // The connection is lost: the icon is gone with it.
  tray_window() = 0;
  tray_embedded() = false;
  // Closing the connection also makes the server release the window, graphics context and
  // colormap, so none is freed singly.
  xcb_disconnect(t->connection);
}

// Replaces the property's old value. count is in units of format: bytes for 8, whole 32-bit values
// for 32.
void set_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                  std::uint32_t count, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
}

}  // namespace

// Waits for the server's answer. The atom is created when it does not exist yet, so an empty
// result means that the request failed, not that the name is unknown.
std::optional<xcb_atom_t> tray_intern_atom(xcb_connection_t* c, std::string_view name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
  std::optional<xcb_atom_t> atom;
  if (r && r->atom != XCB_ATOM_NONE) atom = r->atom;
  free(r);
  return atom;
}

// Viewable means that the window and all its ancestors are mapped; being covered by other windows
// makes no difference. A failed request counts as not viewable.
bool tray_window_viewable(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_window_attributes_reply_t* r =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  free(r);
  return viewable;
}

void tray_show_window(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
  xcb_map_window(c, window);
  // Mapping alone need not give the window the focus, so the window manager is asked to activate
  // it. The message goes to the root window with the substructure masks, where window managers
  // listen; without the atom the window is still mapped.
  if (std::optional<xcb_atom_t> active = tray_intern_atom(c, "_NET_ACTIVE_WINDOW")) {
    send_client_message(c, root, window, *active,
                        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                        {2, XCB_CURRENT_TIME, 0, 0, 0});
  }
  xcb_flush(c);
}

// Unmaps the window and also sends the root a made-up UnmapNotify. The window manager needs this
// to see a withdrawal when the window was already unmapped, for instance while minimised, because
// the server then reports no change.
void tray_withdraw_window(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
  xcb_unmap_window(c, window);
  xcb_unmap_notify_event_t ev{};
  ev.response_type = XCB_UNMAP_NOTIFY;
  ev.event = root;
  ev.window = window;
  ev.from_configure = 0;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

// Showing also asks for a repaint, since the GUI may not have drawn while its window was away.
void tray_toggle_main_window(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, Waker* waker) {
  if (tray_window_viewable(c, window)) {
    tray_withdraw_window(c, root, window);
  } else {
    tray_show_window(c, root, window);
    if (waker) waker->request_repaint();
  }
}

void tray_menu_activate(xcb_connection_t* c, xcb_window_t root, xcb_window_t main_window, std::uint32_t kind,
                        std::uint64_t value, Waker* waker) {
  // Toggling is finished here on the X connection and queues no event.
  if (kind == tray_kind::toggle) {
    tray_toggle_main_window(c, root, main_window, waker);
    return;
  }
  // This relies on the numeric order of the kinds: those up to settings bring a hidden main window
  // up first, later ones leave it as it is. The event is queued in both cases.
  if (kind <= tray_kind::settings && !tray_window_viewable(c, main_window)) tray_show_window(c, root, main_window);
  push_tray_event(kind, value, waker);
}

// True means that the icon window exists and its thread runs, not that a host has embedded it.
// With no host present the window stays unmapped until one announces itself.
bool dock_tray_icon(std::uint32_t main_window, const RgbaImage& logo, std::string_view name,
                    std::shared_ptr<Waker> waker) {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  // XCB reports a failed connection through an error state on a non-null object, which still has
  // to be disconnected.
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return false;
  }
  // The common way out for errors before the thread has taken over. Disconnecting removes whatever
  // was created on the server so far.
  auto fail = [&] {
    xcb_disconnect(c);
    return false;
  };
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to the screen that the display name selected; running out of screens is a failure.
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return fail();
  const xcb_screen_t* screen = it.data;

  auto t = std::make_unique<TrayIcon>();
  t->connection = c;
  t->root = screen->root;
  t->main_window = main_window;
  // A full copy of the picture, because the thread redraws it long after the caller's image may be
  // gone.
  t->logo = logo;
  t->ctx = std::move(waker);
  t->screen_width = screen->width_in_pixels;
  t->screen_height = screen->height_in_pixels;
  // Each screen has its own tray selection: screen 0 gives _NET_SYSTEM_TRAY_S0.
  std::optional<xcb_atom_t> selection = tray_intern_atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screen_number));
  std::optional<xcb_atom_t> opcode = tray_intern_atom(c, "_NET_SYSTEM_TRAY_OPCODE");
  std::optional<xcb_atom_t> manager = tray_intern_atom(c, "MANAGER");
  if (!selection || !opcode || !manager) return fail();
  t->selection = *selection;
  t->opcode = *opcode;
  t->manager = *manager;

  // A host that comes later announces itself with MANAGER on the root window.
  const std::uint32_t root_mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Selected before the owner is asked for, so a host that starts between the two steps is still
  // noticed through its MANAGER message.
  xcb_change_window_attributes(c, t->root, XCB_CW_EVENT_MASK, &root_mask);
  const xcb_window_t owner = selection_owner(c, t->selection);

  // 0 when there is no host or it names no visual; the icon then takes the root window's depth and
  // visual.
  const xcb_visualid_t visual = owner != 0 ? tray_visual(c, owner) : 0;
  t->icon_window = xcb_generate_id(c);
  const std::uint32_t events =
      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_void_cookie_t created;
  if (visual != 0) {
    // A window whose visual differs from its parent's needs a colormap made for that visual, or
    // its creation fails.
    const xcb_colormap_t colormap = xcb_generate_id(c);
    if (xcb_generic_error_t* err =
            xcb_request_check(c, xcb_create_colormap_checked(c, XCB_COLORMAP_ALLOC_NONE, colormap, t->root, visual))) {
      free(err);
      return fail();
    }
    // Values must follow the order of the mask bits: background pixel, border pixel, event mask,
    // colormap. The border pixel is set, though the border is 0 wide, because the default would be
    // copied from a parent of another depth. Background 0 is fully transparent.
    const std::uint32_t values[] = {0, 0, events, colormap};
    created = xcb_create_window_checked(c, 32, t->icon_window, t->root, 0, 0, 24, 24, 0,
                                        XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                                        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                                        values);
    t->argb = true;
  } else {
    const std::uint32_t values[] = {0x303030, events};
    created = xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, t->icon_window, t->root, 0, 0, 24, 24, 0,
                                        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                        XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  }
  // Waits until the server has answered, so a refused window is found here and not later as an
  // event in the thread.
  if (xcb_generic_error_t* err = xcb_request_check(c, created)) {
    free(err);
    return fail();
  }

  set_property(c, t->icon_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(name.size()),
               name.data());
  static constexpr char wm_class[] = "calvanesse\0calvanesse";  // and the final NUL: 22 bytes
  set_property(c, t->icon_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class, wm_class);
  // The icon's wished size (minimum and base size 24 x 24): a host that sizes its icons from
  // the embedded window's request would otherwise give it a width of one pixel.
  std::uint32_t size_hints[18] = {};
  size_hints[0] = 16 | 256;  // PMinSize | PBaseSize
  // Words 5 and 6 of the 18-word structure are the minimum width and height, words 15 and 16 the
  // base size.
  size_hints[5] = size_hints[6] = 24;
  size_hints[15] = size_hints[16] = 24;
  set_property(c, t->icon_window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, size_hints);
  if (std::optional<xcb_atom_t> pid_atom = tray_intern_atom(c, "_NET_WM_PID")) {
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    set_property(c, t->icon_window, *pid_atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  if (std::optional<xcb_atom_t> info = tray_intern_atom(c, "_XEMBED_INFO")) {
    const std::uint32_t xembed[] = {0, 1};  // version 0, XEMBED_MAPPED
    set_property(c, t->icon_window, *info, *info, 32, 2, xembed);
  }
  // Asked only after the properties are set, so the host finds name, size hints and XEMBED data
  // when it looks at the window.
  if (owner != 0) request_dock(*t, owner);

  // Created before the thread starts, because draw_icon needs it at the first exposure. Events
  // that arrive meanwhile wait in the connection's queue.
  t->graphics_context = xcb_generate_id(c);
  if (xcb_generic_error_t* err =
          xcb_request_check(c, xcb_create_gc_checked(c, t->graphics_context, t->icon_window, 0, nullptr))) {
    free(err);
    return fail();
  }
  // Without this atom the icon still works: 0 switches off the hide message in handle_event.
  t->hide_atom = tray_intern_atom(c, "ZV_TRAY_HIDE").value_or(0);
  // Published before the thread starts. Set afterwards, it could overwrite the 0 that the thread
  // writes when its connection breaks at once.
  tray_window() = t->icon_window;
  try {
    std::thread(tray_thread, std::move(t)).detach();
  } catch (const std::system_error&) {
    tray_window() = 0;
    // The icon state may already have been moved from, but fail uses the local connection pointer,
    // which remains valid.
    return fail();
  }
  return true;
}

void tray_hide_main_window() {
  // 0 means that no icon thread is running, so nobody would answer the message.
  const std::uint32_t icon = tray_window().load();
  if (icon == 0) return;
  // Uses a short-lived connection of its own; the withdrawal itself happens in the tray thread
  // when the message arrives.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return;
  }
  if (std::optional<xcb_atom_t> hide = tray_intern_atom(c, "ZV_TRAY_HIDE")) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = icon;
    ev.type = *hide;
    // The checked send waits until the server has processed the event, so the disconnect below
    // cannot overtake it. The result is an error to free, or null, which free accepts. With no
    // event mask the message goes to the icon window's creator, the tray thread's connection.
    free(xcb_request_check(
        c, xcb_send_event_checked(c, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev))));
  }
  xcb_disconnect(c);
}

}  // namespace calv
