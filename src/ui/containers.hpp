// The layout containers of the ribbon and the settings dialog, and the segmented choice:
// a named group of ribbon buttons with its caption and separator, a titled settings card,
// one settings row (label column on the left, controls aligned on the right), semibold text
// at any size and the measurement of one line of text.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <cstdint>
#include <utility>
#include <vector>

#include <imgui.h>

#include "theme/color.hpp"
#include "theme/fonts.hpp"

namespace calv {

using DrawFn = std::function<void()>;

// Groups follow each other from left to right; each ends with its separator.
void ribbon_group(std::string_view title, const DrawFn& contents);
// One card holding the rows that `page` draws; the page sees the card's inner width through
// region_width() and no vertical item spacing, so rows follow each other directly.
void settings_section(std::string_view title, const DrawFn& page);
// One row: label and optional description on the left, `control` drawn from right to left in
// the control region; the row is recorded as "réglage" unless a switch recorded itself.
void setting_row(std::string_view label, std::string_view description, const DrawFn& control);
// The label column's width for a region `width` wide: 60 %, at least 200 points, but always
// leaving 120 for the controls (ImGui units).
float setting_row_label_width(float width);

// Tiles of one size laid from the cursor left to right, a new row when the next would pass
// the region's right edge; finish() leaves the cursor at the last row as one layout item.
class TileFlow {
 public:
  TileFlow(ImVec2 tile, float gap);
  // The top-left corner of the next tile.
  ImVec2 next();
  // Reserves the rows placed so far (nothing when no tile was placed).
  void finish();

 private:
  ImVec2 tile_;
  float gap_, left_, right_, x_, y_;
  bool any_ = false;
};

// Semibold text at `size` points as one layout item.
ImVec2 semibold_text(std::string_view text, float size_points, Rgba colour);
// The width of `text` laid out on one line in that font (ImGui units). Only during a frame.
float ctx_layout_text(std::string_view text, FontFamily family, float size_points);

// The segmented choice over options given by label; `selected` is the index of the current
// value (none when it matches no option). Returns the index clicked when it differs.
std::optional<std::size_t> segmented_choice_index(std::optional<std::size_t> selected,
                                                  std::span<const std::string_view> labels);

template <typename T>
bool segmented_choice(T& current, std::span<const std::pair<T, std::string_view>> options) {
  std::optional<std::size_t> selected;
  std::vector<std::string_view> labels;
  labels.reserve(options.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    labels.push_back(options[i].second);
    if (!selected && options[i].first == current) selected = i;
  }
  auto clicked = segmented_choice_index(selected, labels);
  if (!clicked) return false;
  current = options[*clicked].first;
  return true;
}

// The tables of the ribbon's groups, the settings sections and the segmented choices.
struct RibbonTab {
  std::string_view tab;
  std::span<const std::string_view> groups;
};
std::span<const RibbonTab> ribbon_tabs();
struct SettingsCategorySections {
  std::string_view category;
  std::span<const std::string_view> sections;
};
std::span<const SettingsCategorySections> settings_categories();
std::span<const std::pair<std::uint8_t, std::string_view>> session_bar_mode_options();
std::span<const std::pair<std::uint8_t, std::string_view>> rdp_display_size_options();

}  // namespace calv
