// What the tray thread and the interface exchange: the events the tray's menu sends to the
// interface, the menu model the interface publishes for the tray, and the icon window's id.
// Each of the two lists sits behind a mutex of its own, held only to append, take, replace
// or copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/waker.hpp"

namespace calv {

// Kinds of menu items; 0 to 8 are also the kinds of the events they send.
namespace tray_kind {
inline constexpr std::uint32_t toggle = 0;
inline constexpr std::uint32_t unlock = 1;
inline constexpr std::uint32_t open_entry = 2;
inline constexpr std::uint32_t show_session = 3;
inline constexpr std::uint32_t search = 4;
inline constexpr std::uint32_t new_entry = 5;
inline constexpr std::uint32_t settings = 6;
inline constexpr std::uint32_t lock = 7;
inline constexpr std::uint32_t quit = 8;
inline constexpr std::uint32_t header = 9;
inline constexpr std::uint32_t separator = 11;
}  // namespace tray_kind

struct TrayEvent {
  std::uint32_t kind = 0;
  std::uint64_t value = 0;
  bool operator==(const TrayEvent&) const = default;
};

struct TrayMenuItem {
  std::uint32_t kind = 0;
  std::uint64_t value = 0;  // entry id (open_entry), session id (show_session), else 0
  std::string label;        // empty for a separator; the toggle's is written when the popup opens
  std::string_view glyph;   // one icon-font character; empty for headers and separators
  bool operator==(const TrayMenuItem&) const = default;
};

// An item the person can run (kinds 0 to 8).
inline bool tray_actionable(std::uint32_t kind) { return kind <= tray_kind::quit; }

// Appends the event and asks the interface for a frame.
void push_tray_event(std::uint32_t kind, std::uint64_t value, Waker* waker);
// The whole queue, leaving it empty.
std::vector<TrayEvent> take_tray_events();

// Replaces the menu model.
void publish_tray_menu(std::vector<TrayMenuItem> items);
// A copy of the menu model.
std::vector<TrayMenuItem> take_tray_menu();

// The toggle item's label follows the main window's state.
void label_toggle_item(std::vector<TrayMenuItem>& items, bool window_viewable);

// The icon window's id; 0 while there is none.
std::atomic<std::uint32_t>& tray_window();
// Whether a tray host holds the icon right now (it can disappear and come back).
std::atomic<bool>& tray_embedded();

}  // namespace calv
