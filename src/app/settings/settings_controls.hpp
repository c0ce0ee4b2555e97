// The controls of the settings rows that the shared widgets do not have: the number field
// (drag or click and type, clamped into its range every time it is drawn), the two sliders
// of the sizes card, the choice list and the "Ajouter…" menu button. Each is placed in the
// row's right-to-left layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "theme/color.hpp"
#include "ui/ui_paint.hpp"

namespace calv {

// A whole number between `lo` and `hi`, shown through `format` (printf form of a long long,
// "%lld min"). Dragging moves it by 0.25 per point; a click without a drag lets the person
// type it; a typed value below 0 counts as 0. The value is clamped each time the field is
// drawn, also while disabled. True when the value left in the setting differs from the one
// found there.
bool number_setting(std::uint64_t& value, std::uint64_t lo, std::uint64_t hi, const char* format,
                    bool enabled = true, float width_points = 120);
bool number_setting(std::uint32_t& value, std::uint32_t lo, std::uint32_t hi, const char* format,
                    bool enabled = true, float width_points = 120);

// The interface size in whole percent, 80 to 160 in steps of 10. `ui_scale` is written only
// when the slider moved, so a stored factor outside the range stays until then.
bool scale_slider(float& ui_scale);
// The terminal font, 8 to 28 points in steps of 0.5, written only when the slider moved.
bool font_size_slider(float& size);

// The shown percent of a factor: rounded, saturating to the 32-bit range.
int scale_percent(float ui_scale);
// A slider's value moved to its nearest step inside [lo, hi].
int snap_to_step(int value, int lo, int hi, int step);
float snap_to_half(float value, float lo, float hi);

// A list that shows `labels[current]` (or `none_text` when `current` is none) and offers
// every label; the index picked when it differs from `current`.
std::optional<std::size_t> choice_list(std::string_view id, std::optional<std::size_t> current,
                                       std::span<const std::string> labels, float width_points = 190);

// The "Ajouter…" button and its menu of `items`; the index clicked.
std::optional<std::size_t> menu_button(std::string_view caption, std::string_view id,
                                       std::span<const std::string_view> items);

// An icon of the icon font as an item of the row.
void row_icon(char32_t glyph, Rgba colour, float size_points = 16);

}  // namespace calv
