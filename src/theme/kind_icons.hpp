// The coloured icon of each entry kind. Kinds are keyed here by their one-byte value
// (0 Folder, 1 Rdp, 2 Ssh, 3 Vnc, 4 Telnet, 5 Web, 6 PowerShell, 7 Command, 8 Credential,
// 9 Tunnel, 10 RustDesk) or their name, so this library does not depend on the data model;
// callers pass `static_cast<std::uint8_t>(entry.kind)`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "theme/color.hpp"

namespace calv {

inline constexpr int kind_icon_count = 11;

struct KindIconStyle {
  std::string_view name;  // the kind's name as the data file writes it
  Rgba color;             // tile colour (for Folder, its body and tab)
  char32_t glyph;         // white glyph on the tile; 0 for Folder, which is drawn
};

// Same in the dark and the light theme.
inline constexpr Rgba folder_body_colour{190, 136, 36, 255};
inline constexpr Rgba folder_front_colour{226, 169, 59, 255};

// Nothing for a value outside 0..10.
const KindIconStyle* kind_icon_style(std::uint8_t kind);
std::optional<std::uint8_t> kind_from_name(std::string_view name);

// One filled shape of an icon, in pixels.
struct IconShape {
  ImVec2 min, max;
  float rounding;
  Rgba color;
};

// What paint_kind_icon draws, for a rectangle in pixels at `pixels_per_point`.
struct KindIconPlan {
  std::vector<IconShape> shapes;
  char32_t glyph = 0;        // 0: none
  float glyph_size = 0;      // pixels
  ImVec2 glyph_center{0, 0};
};
KindIconPlan plan_kind_icon(ImVec2 min, ImVec2 max, std::uint8_t kind, bool open, float pixels_per_point);

// Paints the icon into the rectangle (pixels); the open flag only changes folders.
void paint_kind_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, std::uint8_t kind, bool open);

// A size x size (points) square in the layout, sensing hovering only, with the closed icon.
// Returns whether it is hovered.
bool kind_icon(float size, std::uint8_t kind);

}  // namespace calv
