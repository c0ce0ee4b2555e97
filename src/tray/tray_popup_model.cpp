/*
 * Computes the popup's rows, size, position, selection and picture without touching X.
 * tray_layout_menu fixes each item's top and height once, and hit testing and painting both read
 * those values, so what is clicked matches what is drawn. The selection is an index into the
 * items, moved by tray_menu_step and shown by tray_paint_menu.
 */
#include "tray/tray_popup_model.hpp"

#include <algorithm>
#include <cmath>

namespace calv {

namespace {

constexpr std::size_t kLabelMax = 42;

// Cuts a label longer than 42 characters to its first 41 and an ellipsis.
std::string cut_label(const std::string& label) {
  std::size_t count = 0, pos = 0, cut_at = 0;
  while (pos < label.size()) {
    // Remembers the byte where the 42nd character starts, which is where a cut label ends.
    if (count == kLabelMax - 1) cut_at = pos;
    unsigned char c = static_cast<unsigned char>(label[pos]);
    // Steps by the UTF-8 lead byte so that a cut never splits a character: "é" starts with 0xC3
    // and takes 2 bytes.
    pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  if (count <= kLabelMax) return label;
  return label.substr(0, cut_at) + "…";
}

}  // namespace

// A header, an entry, a separator and an entry start at y 5, 31, 61 and 70, which makes the height
// 70 + 30 + 5 = 105. The width stays between 230 and 420.
TrayPopupModel tray_layout_menu(std::vector<TrayMenuItem> items, const TrayFont* text_font) {
  TrayPopupModel popup;
  std::uint32_t y = 5;
  float width = 230;
  for (auto& item : items) {
    std::uint32_t h = item.kind == tray_kind::header ? 26 : item.kind == tray_kind::separator ? 9 : 30;
    // Cut before measuring, so the width fits the label actually drawn.
    if (tray_actionable(item.kind)) item.label = cut_label(item.label);
    if (text_font && item.kind != tray_kind::header && item.kind != tray_kind::separator) {
      width = std::max(width, text_font->text_width(item.label, 14) + 64);
    }
    popup.items.push_back(TrayPopupItem{std::move(item), y, h});
    y += h;
  }
  popup.width = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(width)), 420);
  popup.height = popup.items.empty() ? 10 : popup.items.back().y + popup.items.back().height + 5;
  return popup;
}

TrayPoint tray_popup_position(std::int32_t px, std::int32_t py, std::uint32_t width, std::uint32_t height,
                              std::uint32_t screen_width, std::uint32_t screen_height) {
  // Signed 64-bit arithmetic lets a popup larger than the screen go negative and be raised to 0
  // below. On 1920 x 1080, a 230 x 105 popup opened at (1900, 1060) lands at x 1688 and, as 1169
  // exceeds 1080, above the pointer at y 951.
  std::int64_t x = std::min<std::int64_t>(px, std::int64_t{screen_width} - width - 2);
  std::int64_t y = std::int64_t{py} + height + 4 <= std::int64_t{screen_height} ? std::int64_t{py} + 4
                                                                                  : std::int64_t{py} - height - 4;
  return TrayPoint{static_cast<std::int32_t>(std::max<std::int64_t>(x, 0)),
                   static_cast<std::int32_t>(std::max<std::int64_t>(y, 0))};
}

std::optional<std::size_t> tray_menu_item_at(const TrayPopupModel& popup, std::int32_t x, std::int32_t y) {
  // Negative coordinates must go first, as the casts would turn them into huge values.
  if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= popup.width) return std::nullopt;
  for (std::size_t i = 0; i < popup.items.size(); ++i) {
    const TrayPopupItem& it = popup.items[i];
    if (!tray_actionable(it.item.kind)) continue;
    if (static_cast<std::uint32_t>(y) >= it.y && static_cast<std::uint32_t>(y) < it.y + it.height) return i;
  }
  return std::nullopt;
}

void tray_menu_step(TrayPopupModel& popup, bool forward) {
  const std::size_t n = popup.items.size();
  if (n == 0) return;
  // With nothing selected, the start is one step before the first candidate: forward looks at item
  // 0 first, backward at the last.
  std::size_t i = popup.selected.value_or(forward ? n - 1 : 0);
  for (std::size_t step = 0; step < n; ++step) {
    // Adding n - 1 steps back without the unsigned index falling below zero.
    i = forward ? (i + 1) % n : (i + n - 1) % n;
    if (tray_actionable(popup.items[i].item.kind)) {
      popup.selected = i;
      return;
    }
  }
}

TrayCanvas tray_paint_menu(const TrayPopupModel& popup, const TrayFonts& fonts) {
  TrayCanvas canvas(popup.width, popup.height, tray_menu_background);
  const std::int64_t w = popup.width;
  for (std::size_t i = 0; i < popup.items.size(); ++i) {
    const TrayPopupItem& it = popup.items[i];
    const float y = static_cast<float>(it.y);
    if (it.item.kind == tray_kind::header) {
      if (fonts.text) tray_draw_text(canvas, *fonts.text, 0x8c93a3, it.item.label, 12, 14, y + 18);
    } else if (it.item.kind == tray_kind::separator) {
      if (w - 10 >= 11) {
        const std::int64_t row = it.y + it.height / 2;
        canvas.fill(10, row, w - 10, row + 1, 0x444a50);
      }
    } else {
      // Filled before the glyph and label, which would otherwise be covered.
      if (popup.selected == i) canvas.fill(5, it.y + 2, w - 5, std::int64_t{it.y} + it.height - 2, 0x2f6fdb);
      if (fonts.icons) tray_draw_text(canvas, *fonts.icons, 0xc8ceda, it.item.glyph, 16, 14, y + 21);
      if (fonts.text) tray_draw_text(canvas, *fonts.text, 0xeef0f4, it.item.label, 40, 14, y + 20);
    }
  }
  return canvas;
}

}  // namespace calv
