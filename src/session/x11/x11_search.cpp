// Window searches and titles. A search sends every request of one stage (attributes of all
// candidates, then the properties of the viewable ones) before reading the first reply, so it
// costs a few round trips whatever the number of windows; the answer is still the first
// match in the candidates' order.
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "model/text_case.hpp"
#include "session/x11/x11_internal.hpp"
#include "session/x11/x11_match.hpp"

namespace calv {

namespace {

// The two title requests of one window: _NET_WM_NAME, and WM_NAME for when that is missing.
struct TitleRequest {
  // Both cookies stand for requests already sent, so each TitleRequest must end in exactly one
  // call of receive() or discard(); a reply nobody claims would stay queued in the connection.
  xcb_get_property_cookie_t net_name;
  xcb_get_property_cookie_t wm_name;

  TitleRequest(xcb_ewmh_connection_t* ewmh, xcb_window_t window)
      : net_name(xcb_ewmh_get_wm_name(ewmh, window)), wm_name(xcb_icccm_get_wm_name(ewmh->connection, window)) {}

  // Reads both replies even when the first already gave a title, which leaves nothing to discard
  // afterwards. A window that has gone yields an empty title, the same as a window without one.
  std::string receive(xcb_ewmh_connection_t* ewmh) const {
    std::string title;
    xcb_ewmh_get_utf8_strings_reply_t net{};
    if (xcb_ewmh_get_wm_name_reply(ewmh, net_name, &net, nullptr)) {
      // The strings point into the reply's own memory, so the text is copied into `title` before
      // the wipe below frees it.
      title = sanitize_utf8({net.strings, net.strings_len});
      xcb_ewmh_get_utf8_strings_reply_wipe(&net);
    }
    xcb_icccm_get_text_property_reply_t wm{};
    if (xcb_icccm_get_wm_name_reply(ewmh->connection, wm_name, &wm, nullptr)) {
      // The test is on the text, not on whether _NET_WM_NAME exists, so a present but empty
      // _NET_WM_NAME also falls back to WM_NAME. A WM_NAME of another type than STRING, such as
      // COMPOUND_TEXT, is not decoded and leaves the title empty.
      if (title.empty() && wm.encoding == XCB_ATOM_STRING && wm.format == 8)
        title = sanitize_utf8({wm.name, wm.name_len});
      xcb_icccm_get_text_property_reply_wipe(&wm);
    }
    return title;
  }

  void discard(xcb_connection_t* c) const {
    xcb_discard_reply(c, net_name.sequence);
    xcb_discard_reply(c, wm_name.sequence);
  }
};

// What a window tells of its owner: _NET_WM_PID, WM_CLASS when asked, and the process id
// the X-Resource extension knows for the client that created it (local clients only), which
// serves windows without _NET_WM_PID (programs of the X Toolkit, for one).
struct OwnerRequest {
  xcb_get_property_cookie_t pid;
  // Set only when the constructor was called with `with_class`; receive_class_matches()
  // dereferences it unchecked and may be called only then.
  std::optional<xcb_get_property_cookie_t> klass;
  std::optional<xcb_res_query_client_ids_cookie_t> client;

  OwnerRequest(xcb_ewmh_connection_t* ewmh, xcb_window_t window, bool with_class, bool with_res)
      : pid(xcb_ewmh_get_wm_pid(ewmh, window)) {
    if (with_class) klass = xcb_icccm_get_wm_class(ewmh->connection, window);
    if (with_res) {
      // X-Resource accepts any resource id of a client to name that client, so the window's own id
      // serves here.
      xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
      client = xcb_res_query_client_ids(ewmh->connection, 1, &spec);
    }
  }

  // The owning process id, when known. Every reply is read.
  std::optional<std::uint32_t> receive_pid(xcb_ewmh_connection_t* ewmh) const {
    std::optional<std::uint32_t> result;
    std::uint32_t value = 0;
    // The window's own _NET_WM_PID takes precedence. The X-Resource reply is still collected
    // below, but its value is used only when this one is missing.
    if (xcb_ewmh_get_wm_pid_reply(ewmh, pid, &value, nullptr)) result = value;
    if (client) {
      XReply<xcb_res_query_client_ids_reply_t> r(xcb_res_query_client_ids_reply(ewmh->connection, *client, nullptr));
      if (r && !result) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
          // The length counts bytes: 4 means exactly one 32-bit process id, so reading the value
          // stays inside the reply.
          if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length == 4) {
            result = *xcb_res_client_id_value_value(it.data);
            break;
          }
        }
      }
    }
    return result;
  }

  // Claims the WM_CLASS reply that receive_pid() leaves pending. When the property cannot be read,
  // both halves count as empty instead of the window being rejected outright.
  bool receive_class_matches(xcb_connection_t* c, std::string_view lowered_name) const {
    xcb_icccm_get_wm_class_reply_t wc{};
    if (!xcb_icccm_get_wm_class_reply(c, *klass, &wc, nullptr)) return wm_class_matches({}, {}, lowered_name);
    // Either half may be null, and a string_view must not be built from a null pointer. Both point
    // into the reply, hence the comparison before the wipe.
    bool m = wm_class_matches(wc.instance_name ? wc.instance_name : "", wc.class_name ? wc.class_name : "",
                              lowered_name);
    xcb_icccm_get_wm_class_reply_wipe(&wc);
    return m;
  }

  void discard(xcb_connection_t* c) const {
    xcb_discard_reply(c, pid.sequence);
    if (client) xcb_discard_reply(c, client->sequence);
    discard_class(c);
  }
  // For a window whose process id has been read already: the pid and client replies are consumed
  // by then, and only the class reply is still owed.
  void discard_class(xcb_connection_t* c) const {
    if (klass) xcb_discard_reply(c, klass->sequence);
  }
};

}  // namespace

// The callers check `conn_` first. nullopt means that the root could not be queried, while an
// empty list means that there are no windows.
std::optional<std::vector<XWindow>> X11Display::top_level_candidates() {
  xcb_ewmh_get_windows_reply_t list{};
  std::vector<XWindow> out;
  if (xcb_ewmh_get_client_list_reply(&ewmh_->e, xcb_ewmh_get_client_list(&ewmh_->e, ewmh_->screen), &list, nullptr)) {
    out.assign(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
  }
  // An empty client list is treated like a missing one and leads to the root's children as well.
  if (!out.empty()) return out;
  // No EWMH window manager: the root's children.
  XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
  if (!tree) return std::nullopt;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  out.assign(kids, kids + xcb_query_tree_children_length(tree.get()));
  return out;
}

// The flags run parallel to `windows`: for three windows with the second unmapped the result is
// true, false, true. A window destroyed in the meantime has no reply and counts as not viewable.
std::vector<bool> X11Display::viewable_flags(const std::vector<XWindow>& windows) {
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (XWindow w : windows) cookies.push_back(xcb_get_window_attributes(conn_, w));
  std::vector<bool> viewable(windows.size(), false);
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    XReply<xcb_get_window_attributes_reply_t> r(xcb_get_window_attributes_reply(conn_, cookies[i], nullptr));
    viewable[i] = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  return viewable;
}

// The order of the windows decides, not that of `pids`: with pids {40, 41} and windows owned by 7,
// 41 and 40, the second window is returned and the replies for the third are discarded.
std::optional<XWindow> X11Display::windows_of_pid(std::span<const std::uint32_t> pids,
                                                  std::optional<std::string_view> window_class) {
  if (!conn_) return std::nullopt;
  auto candidates = top_level_candidates();
  if (!candidates) return std::nullopt;
  std::optional<std::string> lowered_class;
  if (window_class) lowered_class = to_lower_full(*window_class);
  std::vector<bool> viewable = viewable_flags(*candidates);

  // XCB caches this answer, so only the first search on a connection can wait for it. Without the
  // extension, ownership rests on _NET_WM_PID alone.
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(conn_, &xcb_res_id);
  bool with_res = res && res->present;
  // Each request is stored with its window, because skipping the hidden ones makes positions here
  // differ from those in `candidates`.
  std::vector<std::pair<XWindow, OwnerRequest>> requests;
  for (std::size_t i = 0; i < candidates->size(); ++i)
    if (viewable[i])
      requests.emplace_back((*candidates)[i], OwnerRequest(&ewmh_->e, (*candidates)[i], lowered_class.has_value(), with_res));

  std::optional<XWindow> found;
  for (const auto& [window, request] : requests) {
    // The loop goes on after a match because the requests for the later windows are already sent
    // and their replies have to be dropped.
    if (found) {
      request.discard(conn_);
      continue;
    }
    auto pid = request.receive_pid(&ewmh_->e);
    bool owned = pid && std::find(pids.begin(), pids.end(), *pid) != pids.end();
    if (!lowered_class) {
      if (owned) found = window;
    } else if (!owned) {
      // receive_pid() has consumed the other replies, so only the class reply is left to drop.
      request.discard_class(conn_);
    } else if (request.receive_class_matches(conn_, *lowered_class)) {
      found = window;
    }
  }
  flush();
  return found;
}

std::optional<XWindow> X11Display::find_window(std::string_view prefix, std::string_view suffix) {
  if (!conn_) return std::nullopt;
  auto candidates = top_level_candidates();
  if (!candidates) return std::nullopt;
  std::vector<bool> viewable = viewable_flags(*candidates);
  std::vector<std::pair<XWindow, TitleRequest>> requests;
  for (std::size_t i = 0; i < candidates->size(); ++i)
    if (viewable[i]) requests.emplace_back((*candidates)[i], TitleRequest(&ewmh_->e, (*candidates)[i]));

  // Built once outside the loop, so the prefix and suffix are lower-cased once for all titles.
  TitlePattern pattern(prefix, suffix);
  std::optional<XWindow> found;
  for (const auto& [window, request] : requests) {
    if (found) {
      request.discard(conn_);
      continue;
    }
    if (pattern.matches(request.receive(&ewmh_->e))) found = window;
  }
  flush();
  return found;
}

// Constructing the TitleRequest sends both requests before receive() waits for the first, so the
// two properties share a round trip.
std::string X11Display::window_title(XWindow window) {
  if (!conn_) return {};
  return TitleRequest(&ewmh_->e, window).receive(&ewmh_->e);
}

}  // namespace calv
