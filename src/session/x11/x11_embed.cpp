// Embedding outside programs' windows, and the frame-drawn pump that runs for each of them.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "session/x11/x11_internal.hpp"

namespace calv {

namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kRound = std::chrono::milliseconds(16);
constexpr std::uint64_t kRoundsPerCheck = 60;
// After an embedding, its pump makes sure the window stays in its container: while a window
// manager still holds the window, and for a second after it let it go or after the last
// repair, but never longer than ten seconds after the embedding.
constexpr auto kSettle = std::chrono::seconds(1);
constexpr auto kSettleAtMost = std::chrono::seconds(10);

}  // namespace

void X11Display::reparent_into(XWindow child, XWindow container) {
  const std::uint32_t override_redirect = 1;
  xcb_unmap_window(conn_, child);
  xcb_change_window_attributes(conn_, child, XCB_CW_OVERRIDE_REDIRECT, &override_redirect);
  xcb_reparent_window(conn_, child, container, 0, 0);
  xcb_map_window(conn_, child);
  flush();
}

void X11Display::embed_window(XWindow child, XWindow container) {
  if (!conn_) return;
  reparent_into(child, container);

  // A window manager that was managing the window learns of the unmapping and may, as it
  // lets the window go, unmap it again or put it back on the root after we moved it. The
  // pump watches the embedding for a moment and repairs it.
  std::lock_guard lock(pumped_mutex_);
  auto it = std::find_if(pumped_.begin(), pumped_.end(), [&](const Pumped& p) { return p.window == child; });
  const auto now = Steady::now();
  if (it != pumped_.end()) {
    it->container = container;
    it->embedded_at = now;
    it->settle_until = now + kSettle;
    return;
  }
  pumped_.push_back({child, container, now, now + kSettle});
  try {
    std::thread([self = shared_from_this(), child] { self->frame_drawn_pump(child); }).detach();
    ++pumps_started_;
  } catch (const std::system_error&) {
    // No thread to be had: the window goes without its pump.
    pumped_.pop_back();
  }
}

void X11Display::unmap_to_root(XWindow window) {
  if (!conn_) return;
  {
    // Taken out on purpose: its pump must not put it back.
    std::lock_guard lock(pumped_mutex_);
    for (Pumped& p : pumped_)
      if (p.window == window) p.container = 0;
  }
  xcb_unmap_window(conn_, window);
  xcb_reparent_window(conn_, window, root_, 0, 0);
  flush();
}

bool X11Display::keep_embedded(XWindow window, XWindow container) {
  auto tree_cookie = xcb_query_tree(conn_, window);
  auto attr_cookie = xcb_get_window_attributes(conn_, window);
  auto state_cookie = xcb_get_property(conn_, 0, window, atoms_->wm_state, atoms_->wm_state, 0, 2);
  XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn_, tree_cookie, nullptr));
  XReply<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(conn_, attr_cookie, nullptr));
  XReply<xcb_get_property_reply_t> state(xcb_get_property_reply(conn_, state_cookie, nullptr));
  if (!tree || !attr) return false;
  if (tree->parent != container) {
    reparent_into(window, container);
    return true;
  }
  if (attr->map_state == XCB_MAP_STATE_UNMAPPED) {
    xcb_map_window(conn_, window);
    flush();
    return true;
  }
  // A window manager keeps WM_STATE on the windows it manages (Normal or Iconic) and removes
  // it, or sets it to Withdrawn (0), once it has let a window go.
  return state && state->format == 32 && xcb_get_property_value_length(state.get()) >= 4 &&
         *static_cast<const std::uint32_t*>(xcb_get_property_value(state.get())) != 0;
}

void X11Display::extend_settling(XWindow window) {
  std::lock_guard lock(pumped_mutex_);
  const auto now = Steady::now();
  for (Pumped& p : pumped_)
    if (p.window == window) p.settle_until = std::min(p.embedded_at + kSettleAtMost, now + kSettle);
}

bool X11Display::pumping(XWindow window) {
  std::lock_guard lock(pumped_mutex_);
  return std::any_of(pumped_.begin(), pumped_.end(), [&](const Pumped& p) { return p.window == window; });
}

XWindow X11Display::settling_container(XWindow window) {
  std::lock_guard lock(pumped_mutex_);
  for (const Pumped& p : pumped_)
    if (p.window == window && p.container && Steady::now() < p.settle_until) return p.container;
  return 0;
}

// Sends the window _NET_WM_FRAME_DRAWN every 16 ms, the acknowledgement a compositing
// manager gives after drawing a frame, so that programs which wait for it keep drawing
// inside our container. Every 60 rounds (about once a second, checked first of all) it makes
// sure the window still exists and ends when it does not. Rounds keep to a fixed schedule:
// a thread that wakes late skips the rounds it missed rather than sending them in a burst,
// and still checks the window when it passes a multiple of 60.
void X11Display::frame_drawn_pump(XWindow window) {
  const auto start = Steady::now();
  std::uint64_t round = 0;
  std::uint64_t checked_block = ~std::uint64_t{0};
  for (;;) {
    if (round / kRoundsPerCheck != checked_block) {
      checked_block = round / kRoundsPerCheck;
      if (!window_exists(window)) break;
    }
    if (XWindow container = settling_container(window); container && keep_embedded(window, container))
      extend_settling(window);
    send_client_message(window, atoms_->frame_drawn, 0);
    flush();
    std::this_thread::sleep_until(start + (round + 1) * kRound);
    auto due = static_cast<std::uint64_t>((Steady::now() - start) / kRound);
    round = std::max(round + 1, due);
  }
  std::lock_guard lock(pumped_mutex_);
  std::erase_if(pumped_, [&](const Pumped& p) { return p.window == window; });
}

}  // namespace calv
