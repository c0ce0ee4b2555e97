/*
 * Turns a kind's byte value and a rectangle into an icon: a rounded tile with a white glyph, or a
 * folder made of three overlapping boxes. One table supplies names, colours and glyphs.
 * plan_kind_icon works out the geometry without drawing, paint_kind_icon carries that plan out on
 * a draw list, and kind_icon reserves a layout square and paints into it.
 */
#include "theme/kind_icons.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "theme/fonts.hpp"
#include "theme/icon_font.hpp"
#include "theme/theme.hpp"

namespace calv {

namespace {

// A row's position is the kind's byte value, so rows must not be reordered. A new row needs
// kind_icon_count raised with it, or the table does not compile. Ssh, PowerShell and Command share
// a glyph and differ only by colour.
constexpr std::array<KindIconStyle, kind_icon_count> styles{{
    {"Folder", folder_body_colour, 0},
    {"Rdp", rgb_hex(0x2f80ed), glyph::monitor},
    {"Ssh", rgb_hex(0x2e9e6a), glyph::terminal_window},
    {"Vnc", rgb_hex(0x8e5bd9), glyph::laptop},
    {"Telnet", rgb_hex(0x6b7785), glyph::network},
    {"Web", rgb_hex(0x0ea5b7), glyph::globe},
    {"PowerShell", rgb_hex(0x2b4c9b), glyph::terminal_window},
    {"Command", rgb_hex(0x4b5563), glyph::terminal_window},
    {"Credential", rgb_hex(0xe07a2e), glyph::key},
    {"Tunnel", rgb_hex(0x8a6d3b), glyph::link},
    {"RustDesk", rgb_hex(0x6366f1), glyph::headset},
}};

// Corner radii are whole points (fractions dropped, at most 255), handed over in pixels.
float radius_px(float points, float ppp) {
  // At 2 pixels per point a 32-pixel tile is 16 points high: 0.22 * 16 = 3.52 drops to 3 points,
  // giving 6 pixels. Anything under one point becomes a square corner, which is why the folder's
  // boxes ask for at least 1.
  float whole = std::floor(std::max(points, 0.0f));
  return std::min(whole, 255.0f) * ppp;
}

}  // namespace

const KindIconStyle* kind_icon_style(std::uint8_t kind) {
  return kind < styles.size() ? &styles[kind] : nullptr;
}

std::optional<std::uint8_t> kind_from_name(std::string_view name) {
  // The match is exact, including case, and the index found is the kind value.
  for (std::size_t i = 0; i < styles.size(); ++i)
    if (styles[i].name == name) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

KindIconPlan plan_kind_icon(ImVec2 min, ImVec2 max, std::uint8_t kind, bool open, float ppp) {
  KindIconPlan plan;
  const KindIconStyle* style = kind_icon_style(kind);
  // An unknown kind gives an empty plan, for which the painter draws nothing.
  if (!style) return plan;
  // Written as a negation so that NaN is replaced too, before the division below.
  if (!(ppp > 0.0f)) ppp = 1.0f;
  const float h = max.y - min.y;  // pixels
  const float hp = h / ppp;       // points
  if (kind != 0) {
    plan.shapes.push_back(IconShape{min, max, radius_px(0.22f * hp, ppp), style->color});
    plan.glyph = style->glyph;
    plan.glyph_size = 0.56f * h;
    plan.glyph_center = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2 + 0.5f * ppp);
    return plan;
  }
  // For a 100-pixel square at the origin the body spans (4, 24) to (96, 88) and the tab (4, 14) to
  // (46, 36). They overlap in the same colour, so no seam shows.
  const ImVec2 body_min(min.x + 0.04f * h, min.y + 0.24f * h);
  const ImVec2 body_max(max.x - 0.04f * h, max.y - 0.12f * h);
  plan.shapes.push_back(IconShape{ImVec2(body_min.x, body_min.y - 0.1f * h),
                                  ImVec2(body_min.x + 0.42f * h, body_min.y + 0.12f * h),
                                  radius_px(std::max(0.07f * hp, 1.0f), ppp), folder_body_colour});
  plan.shapes.push_back(
      IconShape{body_min, body_max, radius_px(std::max(0.1f * hp, 1.0f), ppp), folder_body_colour});
  // In that square the front starts at (14, 42) when open and (4, 34) when closed. It comes last
  // in the plan because shapes are painted in order and it must cover the body.
  const ImVec2 front_min = open ? ImVec2(body_min.x + 0.1f * h, body_min.y + 0.18f * h)
                                : ImVec2(body_min.x, body_min.y + 0.1f * h);
  plan.shapes.push_back(
      IconShape{front_min, body_max, radius_px(std::max(0.1f * hp, 1.0f), ppp), folder_front_colour});
  return plan;
}

void paint_kind_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, std::uint8_t kind, bool open) {
  if (!painter) return;
  const KindIconPlan plan = plan_kind_icon(min, max, kind, open, pixels_per_point());
  for (const IconShape& s : plan.shapes) {
    // ImGui cannot round more than half the shorter side.
    const float r = std::min(s.rounding, std::min(s.max.x - s.min.x, s.max.y - s.min.y) / 2);
    painter->AddRectFilled(s.min, s.max, to_imu32(s.color), std::max(r, 0.0f));
  }
  if (plan.glyph == 0) return;
  // Fonts are looked up in points but drawn in pixels, hence the division here and the undivided
  // size below. Before fonts are installed the tile appears without its glyph.
  const FontRef ref = family_font(FontFamily::Icons, plan.glyph_size / pixels_per_point());
  if (!ref.font) return;
  const std::string text = glyph_text(plan.glyph);
  const ImVec2 extent = ref.font->CalcTextSizeA(plan.glyph_size, FLT_MAX, 0.0f, text.c_str());
  painter->AddText(ref.font, plan.glyph_size,
                   ImVec2(plan.glyph_center.x - extent.x / 2, plan.glyph_center.y - extent.y / 2),
                   IM_COL32_WHITE, text.c_str());
}

bool kind_icon(float size, std::uint8_t kind) {
  const float px = size * pixels_per_point();
  // Read before Dummy, which moves the cursor on. The hover test must follow Dummy directly, since
  // it asks about the last item.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(px, px));
  const bool hovered = ImGui::IsItemHovered();
  paint_kind_icon(ImGui::GetWindowDrawList(), pos, ImVec2(pos.x + px, pos.y + px), kind, false);
  return hovered;
}

}  // namespace calv
