/*
 * Lays out one frame of the ribbon: the header from the left, the strip from the right edge, then
 * the group row in a child window. show_ribbon hands the x reached by each header piece to the
 * next one, and the strip may use only what remains. The group row goes through row_scroll_input,
 * show_ribbon_tab and row_scroll_finish, in that order, because the first relies on the width the
 * last one stored a frame earlier. Offsets and widths are stored in points, while drawing
 * positions are in pixels, hence the conversions with pt.
 */
#include "app/ribbon/ribbon.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "app/commands.hpp"
#include "app/ribbon/quick_connect_bar.hpp"
#include "app/ribbon/ribbon_groups.hpp"
#include "theme/fonts.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// The position in this array is the tab number that ribbon_tiles switches on, so both must keep
// the same order.
constexpr const char* kRibbonTabs[4] = {"Accueil", "Affichage", "Outils", "Aide"};
constexpr float kHeaderHeight = 26;
constexpr float kRowMinHeight = 80;
constexpr float kFadeWidth = 44;
// One line of a wheel, in points: what a smooth scroll moves per notch.
constexpr float kWheelLine = 50;

ImDrawList* draw_list() { return ImGui::GetWindowDrawList(); }

// The four tabs; input as the header rules say.
float show_ribbon_tabs(const RibbonInput& in, std::vector<Action>& actions, float x, float top) {
  const Palette p = palette();
  for (std::uint8_t i = 0; i < 4; ++i) {
    const bool current = i == in.tab;
    // The current tab is measured in its own semibold font, so the tabs after it can shift
    // slightly when the selection changes.
    SizedFont f = sized_font(current ? FontFamily::Semibold : FontFamily::Proportional, 13.5f);
    ImVec2 ts = measure_text(kRibbonTabs[i], f);
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    std::string id = std::string("##ribbon_tab_") + kRibbonTabs[i];
    Response r = clickable_item(id.c_str(), ImVec2(ts.x + pt(20), pt(kHeaderHeight)));
    if (r.hovered) draw_list()->AddRectFilled(r.min, r.max, col(p.hover), pt(5));
    paint_text_centred(draw_list(), ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2), kRibbonTabs[i], f,
                       col(current ? p.text : p.text_weak));
    if (current)
      draw_list()->AddLine(ImVec2(r.min.x + pt(8), r.max.y - pt(1)), ImVec2(r.max.x - pt(8), r.max.y - pt(1)),
                           col(p.accent), pt(2));
    register_ui_element(in.registry, kRibbonTabs[i], r.rect());
    // The double click is tested first: in a frame where both hold, only the collapse is sent and
    // the peek is left alone.
    if (r.hovered && ctx_double_clicked()) {
      actions.push_back(act::ToggleRibbonCollapsed{});
    } else if (r.clicked) {
      // With tab 1 peeking, a click on tab 1 ends the peek, while a click on tab 2 keeps it open
      // on the new tab. The test needs the old tab number, so it must come before the assignment
      // below.
      if (in.view.collapsed) in.state.ribbon_peek = !(in.state.ribbon_peek && in.tab == i);
      in.tab = i;
    }
    x = r.max.x + pt(4);
  }
  return x;
}

// The strip, from the right edge leftwards.
void show_ribbon_strip(const RibbonInput& in, std::vector<Action>& actions, ImVec2 top_left,
                       ImVec2 bottom_right) {
  const Palette p = palette();
  begin_rtl_row(top_left, bottom_right, 4);
  // The row fills from the right, so the order of the calls is the reverse of what is read: this
  // button ends up at the far right and the quick-connect bar at the far left.
  Response collapse = icon_button(glyph_text(in.view.collapsed ? glyph::caret_down : glyph::caret_up), p.text_weak, 28);
  const std::string_view collapse_key = command_info(Command::ToggleRibbon).shortcut;
  ctx_item_tooltip(in.view.collapsed ? fmt::format("Afficher le ruban en entier ({})", collapse_key)
                                     : fmt::format("Réduire le ruban ({})", collapse_key));
  // The registered name is the same in both states, although the glyph and the tooltip change.
  register_ui_element(in.registry, "Réduire le ruban", collapse.rect());
  if (collapse.clicked) actions.push_back(act::ToggleRibbonCollapsed{});
  if (in.view.vault_key) {
    Response lock = strip_button(std::string(command_glyph_text(Command::LockVault)), "");
    ctx_item_tooltip(fmt::format("Verrouiller le coffre ({})", command_info(Command::LockVault).shortcut));
    register_ui_element(in.registry, "Verrouiller", lock.rect());
    if (lock.clicked) actions.push_back(act::LockVault{});
  }
  if (in.view.ai_control_on) {
    Response cross = icon_button(std::string(command_glyph_text(Command::StopAiControl)), p.magenta, 24);
    ctx_item_tooltip(command_info(Command::StopAiControl).label);
    // The dispatcher refuses it to the AI.
    if (cross.clicked) actions.push_back(act::StopAiControl{});
    std::string text = std::string("● ") + (in.view.ai_connected ? "IA connectée" : "IA en attente");
    SizedFont f = sized_font(FontFamily::Proportional, 12.5f);
    ImVec2 ts = measure_text(text, f);
    ImVec2 at = place_item(ts);
    // An invisible item of the measured text size takes the click, and the text is painted by hand
    // at the same place.
    Response lbl = clickable_item("##ai_state_label", ts);
    paint_text(draw_list(), at, text, f, col(p.magenta));
    if (lbl.clicked) actions.push_back(act::OpenAiHelp{});
  }
  const std::string_view palette_key = command_info(Command::OpenPalette).shortcut;
  Response search = strip_button(std::string(command_glyph_text(Command::OpenPalette)), "");
  ctx_item_tooltip(fmt::format("Recherche rapide : connexions, sessions, espaces, commandes ({})", palette_key));
  register_ui_element(in.registry, fmt::format("Recherche rapide ({})", palette_key), search.rect());
  if (search.clicked) actions.push_back(act::OpenPalette{});
  // An empty item 6 points wide widens the gap between the search button and the quick-connect
  // bar.
  place_item(ImVec2(pt(6), 1));
  ImGui::Dummy(ImVec2(pt(6), 1));
  // The action carries neither text nor kind: both have been edited in place in the caller's
  // variables.
  if (show_quick_connect_strip(in.quick_input, in.quick_kind, in.registry)) actions.push_back(act::QuickConnect{});
  end_rtl_row();
}

// The arrows of an overflowing group row take their clicks before the groups are drawn
// (the first item under the pointer is the one hovered), from the row's width measured in
// the frame before; fades and glyphs are painted over the groups afterwards.
struct RowScroll {
  float x = 0;  // the working offset, points
  float step = 0;
  // Decided before the groups are drawn. row_scroll_finish paints these same arrows even if the
  // new width would call for others, so what is painted matches what took the click.
  RibbonArrows arrows;
  Response left, right;
};

RowScroll row_scroll_input(const RibbonState& st, ImRect inner) {
  RowScroll rs;
  const float w = inner.GetWidth() / pt(1);
  // The largest offset: 1000 points of content in a 700-point row give 300. Before the first
  // measurement the stored width is 0, so no arrow shows in that frame.
  const float m = std::max(0.0f, st.ribbon_content_width - w);
  rs.x = st.ribbon_scroll;
  if (m <= 0) return rs;
  ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsMouseHoveringRect(inner.Min, inner.Max) && (io.MouseWheelH != 0 || io.MouseWheel != 0)) {
    // A horizontal wheel movement wins over a vertical one. The offset may leave the valid range
    // here; row_scroll_finish clamps it.
    float delta = io.MouseWheelH != 0 ? io.MouseWheelH : io.MouseWheel;
    rs.x -= delta * kWheelLine;
    // This frame's groups are still drawn at the stored offset, so another frame is needed to show
    // the movement.
    request_ui_repaint();
  }
  rs.step = ribbon_scroll_step(w);
  rs.arrows = ribbon_arrows(rs.x, m);
  const float cy = (inner.Min.y + inner.Max.y) / 2;
  if (rs.arrows.left) {
    // The arrow is centred 14 points from the edge and is 24 wide, so it covers points 2 to 26 of
    // the row.
    ImGui::SetCursorScreenPos(ImVec2(inner.Min.x + pt(14) - pt(12), cy - pt(20)));
    rs.left = clickable_item("ribbon_arrow_left", pt(24, 40));
  }
  if (rs.arrows.right) {
    ImGui::SetCursorScreenPos(ImVec2(inner.Max.x - pt(14) - pt(12), cy - pt(20)));
    rs.right = clickable_item("ribbon_arrow_right", pt(24, 40));
  }
  return rs;
}

void row_scroll_finish(RibbonState& st, RowScroll rs, ImRect inner, float content_width) {
  // Kept for the next frame's row_scroll_input, which runs before the groups can be measured.
  st.ribbon_content_width = content_width / pt(1);
  const float m = std::max(0.0f, st.ribbon_content_width - inner.GetWidth() / pt(1));
  // The row fits, for instance after the window was widened: the offset returns to 0 and no arrow
  // is painted.
  if (m <= 0) {
    st.ribbon_scroll = 0;
    return;
  }
  const Palette p = palette();
  ImDrawList* d = ImGui::GetWindowDrawList();
  d->PushClipRect(inner.Min, inner.Max, true);
  for (int side = 0; side < 2; ++side) {
    const bool left = side == 0;
    if (left ? !rs.arrows.left : !rs.arrows.right) continue;
    const Response& r = left ? rs.left : rs.right;
    const float band_left = left ? inner.Min.x : inner.Max.x - pt(kFadeWidth);
    // The band is painted as 44 strips, each one point wide, whose strength comes from
    // ribbon_fade_factor.
    for (int i = 0; i < static_cast<int>(kFadeWidth); ++i) {
      const float f = ribbon_fade_factor(i, left);
      auto ch = [f](std::uint8_t c) {
        // Adding 0.5 before the cast rounds to nearest: a channel of 201 at factor 0.5 becomes
        // 101.
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(c * f + 0.5f), 0, 255));
      };
      ImU32 c = IM_COL32(ch(p.bg.r), ch(p.bg.g), ch(p.bg.b), ch(p.bg.a));
      float lx = band_left + pt(static_cast<float>(i));
      d->AddRectFilled(ImVec2(lx, inner.Min.y), ImVec2(lx + pt(1), inner.Max.y), c);
    }
    if (r.hovered) d->AddRectFilled(r.min, r.max, col(p.hover), pt(6));
    paint_text_centred(d, ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2),
                       glyph_text(left ? glyph::caret_left : glyph::caret_right), sized_font(FontFamily::Icons, 18),
                       col(r.hovered ? p.text : p.text_weak));
    if (r.hovered) ImGui::SetTooltip("%s", left ? "Voir les outils à gauche" : "Voir les autres outils");
    // Only the working offset moves here. In a 700-point row the step is 490, so with a largest
    // offset of 300 a click at 0 asks for 490 and the clamp below stores 300.
    if (r.clicked) rs.x += left ? -rs.step : rs.step;
  }
  d->PopClipRect();
  st.ribbon_scroll = std::min(m, std::max(0.0f, rs.x));
}

}  // namespace

RibbonArrows ribbon_arrows(float x, float max_scroll) {
  if (max_scroll <= 0) return {};
  // One point of tolerance hides an arrow when almost nothing is left on its side: with a largest
  // offset of 300, the right arrow goes at 299.
  return RibbonArrows{x > 1, x < max_scroll - 1};
}

// A click moves 70 % of the visible width, so part of the former view stays in sight. Below about
// 171 points the minimum of 120 takes over.
float ribbon_scroll_step(float visible_width) { return std::max(0.7f * visible_width, 120.0f); }

float ribbon_fade_factor(int i, bool left_side) {
  const float t = static_cast<float>(i) / kFadeWidth;
  return std::pow(left_side ? 1.0f - t : t, 0.7f);
}

// An action type that is not in this list ends the peek, so a new command that should keep it must
// be added here.
bool keeps_ribbon_peek(const Action& action) {
  return std::visit(
      [](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        return std::is_same_v<T, act::ToggleNavPanel> || std::is_same_v<T, act::SetDark> ||
               std::is_same_v<T, act::ExpandAll> || std::is_same_v<T, act::CollapseAll> ||
               std::is_same_v<T, act::SetBars> || std::is_same_v<T, act::OpenPalette> ||
               std::is_same_v<T, act::OpenGenerator> || std::is_same_v<T, act::OpenMasterPassword> ||
               std::is_same_v<T, act::OpenShortcuts> || std::is_same_v<T, act::OpenAbout> ||
               std::is_same_v<T, act::OpenAiHelp> || std::is_same_v<T, act::ChooseImportSource> ||
               std::is_same_v<T, act::StopAiControl> || std::is_same_v<T, act::QuickConnect> ||
               std::is_same_v<T, act::ToggleRibbonCollapsed>;
      },
      action);
}

void show_ribbon(const RibbonInput& in, std::vector<Action>& actions) {
  const Palette p = palette();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(4), ImGui::GetStyle().ItemSpacing.y));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x;

  // Header: logo, name, "Fichier", tabs, each placed after the previous one.
  const float header_mid = origin.y + pt(kHeaderHeight) / 2;
  float x = origin.x;
  ImGui::SetCursorScreenPos(ImVec2(x, header_mid - pt(12)));
  // Both the optional and the handle inside it are tested. Without a texture, an empty item of the
  // same size keeps the rest of the header in place.
  if (in.state.logo_texture && *in.state.logo_texture) {
    ImGui::Image(reinterpret_cast<ImTextureID>(in.state.logo_texture->id), pt(24, 24));
  } else {
    ImGui::Dummy(pt(24, 24));
  }
  x = ImGui::GetItemRectMax().x + pt(4);
  {
    SizedFont f = sized_font(FontFamily::Semibold, 13.5f);
    ImVec2 ts = measure_text("Calvanesse", f);
    ImGui::SetCursorScreenPos(ImVec2(x, header_mid - ts.y / 2));
    semibold_text("Calvanesse", 13.5f, p.text);
    x = ImGui::GetItemRectMax().x + pt(16);
  }
  if (in.menus.file_menu_button) {
    ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
    // The next x is read from the last item drawn, so this function must leave the button as its
    // last item.
    in.menus.file_menu_button(actions);
    x = ImGui::GetItemRectMax().x + pt(4);
  }
  x = show_ribbon_tabs(in, actions, x, origin.y);
  // On a narrow window the strip gives way: it is cut where the tabs end.
  ImGui::PushClipRect(ImVec2(x, origin.y - pt(4)), ImVec2(right + pt(10), origin.y + pt(kHeaderHeight + 4)), true);
  show_ribbon_strip(in, actions, ImVec2(x, origin.y), ImVec2(right, origin.y + pt(kHeaderHeight)));
  ImGui::PopClipRect();

  float bottom = origin.y + pt(kHeaderHeight);
  if (in.view.show_groups) {
    // A tab change, possibly made by the tabs drawn just above, puts the offset back to 0 before
    // it is used. The stored width is replaced only once the new groups have been measured.
    if (in.state.ribbon_scroll_tab != in.tab) {
      in.state.ribbon_scroll = 0;
      in.state.ribbon_scroll_tab = in.tab;
    }
    ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom + pt(2)));
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    // ImGui gives a zero or negative child width a special meaning, so the row keeps at least one
    // pixel.
    const float row_w = std::max(1.0f, right - row_min.x);
    ImGui::BeginChild("##ribbon_row", ImVec2(row_w, pt(kRowMinHeight)), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    const ImRect inner(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                     ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));
    const RowScroll rs = row_scroll_input(in.state, inner);
    // Uses the stored offset, not the one just changed in rs. The subtraction two lines below must
    // use the same value: with the row at 10, an offset of 50 and a right edge at 960, the content
    // is 960 - (10 - 50) = 1000 wide.
    ImGui::SetCursorScreenPos(ImVec2(inner.Min.x - pt(in.state.ribbon_scroll), inner.Min.y));
    const float content_right = show_ribbon_tab(in, actions);
    const float content_w = content_right - (inner.Min.x - pt(in.state.ribbon_scroll));
    row_scroll_finish(in.state, rs, inner, content_w);
    ImGui::EndChild();
    bottom = row_min.y + pt(kRowMinHeight);
  }
  ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom));
  // Moving the cursor alone does not extend the window's content; this item of no height marks
  // where the ribbon ends.
  ImGui::Dummy(ImVec2(1, 0));
  ImGui::PopStyleVar();
}

bool pointer_released_outside(const FrameInput& in, const Rect& rect) {
  std::optional<Vec2> at = ctx_pressed_inside(in);
  // With no position reported for this frame the answer is false, so a peek is not closed by a
  // frame without a pointer event.
  return at && !rect.contains(*at);
}

}  // namespace calv
