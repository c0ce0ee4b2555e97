/*
 * Holds what the tray and the interface exchange: an event queue, the latest menu, and two atomics
 * for the window id and the embedded flag. Events and menu have separate mutexes, so neither
 * side's work on one delays the other.
 */
#include "tray/tray_queue.hpp"

#include <mutex>
#include <utility>

namespace calv {

namespace {

struct Shared {
  std::mutex events_mutex;
  std::vector<TrayEvent> events;
  std::mutex menu_mutex;
  std::vector<TrayMenuItem> menu;
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

void push_tray_event(std::uint32_t kind, std::uint64_t value, Waker* waker) {
  {
    std::lock_guard lock(shared().events_mutex);
    shared().events.push_back(TrayEvent{kind, value});
  }
  // Called after the lock is released, so the waker never runs under it.
  if (waker) waker->request_repaint();
}

std::vector<TrayEvent> take_tray_events() {
  std::lock_guard lock(shared().events_mutex);
  return std::exchange(shared().events, {});
}

void publish_tray_menu(std::vector<TrayMenuItem> items) {
  // Receives the previous menu, which is then destroyed outside the lock.
  std::vector<TrayMenuItem> old;
  {
    std::lock_guard lock(shared().menu_mutex);
    old = std::exchange(shared().menu, std::move(items));
  }
}

std::vector<TrayMenuItem> take_tray_menu() {
  std::lock_guard lock(shared().menu_mutex);
  // Returns a copy; the menu stays published for the next call.
  return shared().menu;
}

void label_toggle_item(std::vector<TrayMenuItem>& items, bool window_viewable) {
  for (auto& it : items) {
    if (it.kind == tray_kind::toggle) it.label = window_viewable ? "Masquer la fenêtre" : "Afficher la fenêtre";
  }
}

std::atomic<std::uint32_t>& tray_window() {
  static std::atomic<std::uint32_t> id{0};
  return id;
}

std::atomic<bool>& tray_embedded() {
  static std::atomic<bool> on{false};
  return on;
}

}  // namespace calv
