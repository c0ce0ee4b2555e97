// The tray popup's geometry, selection and painting, apart from any X server: laid out from
// a copy of the menu model, placed at the pointer, moved through with the arrow keys and
// painted into a pixel buffer the X side sends as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tray/tray_font.hpp"
#include "tray/tray_queue.hpp"

namespace calv {

struct TrayPopupItem {
  TrayMenuItem item;
  std::uint32_t y = 0, height = 0;
};

struct TrayPopupModel {
  std::vector<TrayPopupItem> items;
  std::uint32_t width = 230, height = 10;
  std::optional<std::size_t> selected;
};

inline constexpr std::uint32_t tray_menu_background = 0x23262e;
inline constexpr std::uint32_t tray_menu_border = 0x44485a;

// Lays the items out top down and sizes the popup; `text_font` null: labels not measured.
TrayPopupModel tray_layout_menu(std::vector<TrayMenuItem> items, const TrayFont* text_font);

// Top-left corner of a popup of that size opened at the pointer's root position.
struct TrayPoint {
  std::int32_t x = 0, y = 0;
};
TrayPoint tray_popup_position(std::int32_t px, std::int32_t py, std::uint32_t width, std::uint32_t height,
                              std::uint32_t screen_width, std::uint32_t screen_height);

// The actionable item whose rows hold the point (event coordinates of the popup window).
std::optional<std::size_t> tray_menu_item_at(const TrayPopupModel& popup, std::int32_t x, std::int32_t y);

// Down (forward) or Up: the next actionable item, cyclically; changes nothing when none.
void tray_menu_step(TrayPopupModel& popup, bool forward);

// The whole popup painted.
TrayCanvas tray_paint_menu(const TrayPopupModel& popup, const TrayFonts& fonts);

}  // namespace calv
