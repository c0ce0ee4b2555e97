/*
 * Draws the session area for one frame, either one session or a mosaic of panes, and turns clicks
 * and drops into queued actions. show_mosaic puts the full-screen bar around show_pane_area, which
 * picks show_panes or show_single; both leave the session itself to show_pane_bar. The active
 * pane, the divider ratios and the bar's pin are written straight into MosaicState, while opening,
 * closing and moving sessions go through the actions vector. show_panes works from a copy of the
 * tree, so its pane indices stay matched while the live tree is edited.
 */
#include "app/workspace/mosaic_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "app/workspace/layout_menus.hpp"
#include "app/workspace/layout_ops.hpp"
#include "app/workspace/tab_bar.hpp"
#include "launch/session.hpp"
#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// The pointer is borrowed from the session list, and null means that no open session has this id.
// A pane that still names a closed session is then drawn as an empty one.
const Session* find(const PaneView& v, std::uint64_t id) {
  for (const auto& s : v.sessions.sessions)
    if (s->id == id) return s.get();
  return nullptr;
}

// A drop target over `r`: the dragged session when the button is released over it.
std::optional<std::uint64_t> accept_tab_drop(Rect r, const char* id) {
  std::optional<std::uint64_t> dropped;
  if (ImGui::BeginDragDropTargetCustom(ImRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom)), ImGui::GetID(id))) {
    // ImGui's own highlight is switched off because paint_drop_hint draws the target. Without the
    // before-delivery flag the payload is returned in the frame of the release and not while the
    // tab merely hovers.
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kSessionTabPayload, ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
      // The size is compared before the bytes are copied, so a payload of another shape is
      // ignored. memcpy is used because the payload buffer promises no alignment for a 64-bit
      // read.
      if (p->DataSize == sizeof(std::uint64_t)) {
        std::uint64_t sid = 0;
        std::memcpy(&sid, p->Data, sizeof sid);
        dropped = sid;
      }
    }
    // Belongs inside the if: ImGui wants this call just when the matching Begin returned true.
    ImGui::EndDragDropTarget();
  }
  return dropped;
}

// `shrink` and `rounding` are in points and scaled here, whereas `r` is already in drawing
// coordinates.
void paint_drop_hint(Rect r, float shrink, float rounding, std::string_view text) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a(r.left + pt(shrink), r.top + pt(shrink)), b(r.right - pt(shrink), r.bottom - pt(shrink));
  dl->AddRectFilled(a, b, col(p.accent_soft), pt(rounding));
  dl->AddRect(a, b, col(p.accent), pt(rounding), 0, pt(2));
  paint_text_centred(dl, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), text, sized_font(FontFamily::Semibold, 15), col(p.text));
}

// Picker for pane `i`, counted in leaf order. It offers the sessions that are not in `held`, so a
// session already placed in another pane is not listed. Choosing one or closing the pane is
// queued, so the tree does not change under the loop that is drawing it.
void empty_pane(PaneView& v, Rect r, std::size_t i, const std::vector<std::uint64_t>& held,
                std::vector<Action>& actions) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), col(p.panel), pt(4));
  std::vector<const Session*> candidates;
  for (const auto& s : v.sessions.sessions)
    if (std::find(held.begin(), held.end(), s->id) == held.end()) candidates.push_back(s.get());
  // Dividing by pt(1) brings the pane's size back to points, the unit of the limits below.
  const float pw = (r.right - r.left) / pt(1), ph = (r.bottom - r.top) / pt(1);
  // The width follows the pane between two limits: 300 points give a box of 260, 800 give 340 and
  // 180 give 160.
  const float bw = std::min(340.0f, std::max(160.0f, pw - 40));
  const float bh = empty_pane_box_height(ph, candidates.size());
  const float cx = (r.left + r.right) / 2;
  float y = (r.top + r.bottom) / 2 - pt(bh) / 2;
  const float bx = cx - pt(bw) / 2;

  // Drawn over the click area of the pane, so the rows take the clicks first.
  paint_text_centred(dl, ImVec2(cx, y + pt(15)), glyph_text(glyph::layout), sized_font(FontFamily::Icons, 30), col(p.text_weak));
  y += pt(34);
  paint_text_centred(dl, ImVec2(cx, y + pt(9)), "Volet vide", sized_font(FontFamily::Semibold, 15), col(p.text));
  y += pt(20);
  paint_text_centred(dl, ImVec2(cx, y + pt(8)),
                     candidates.empty() ? "Glissez un onglet ici, ou ouvrez une connexion depuis la navigation"
                                        : "Glissez un onglet ici ou choisissez :",
                     sized_font(FontFamily::Proportional, 12.5f), col(p.text_weak));
  y += pt(16) + pt(6);
  const SizedFont nf = sized_font(FontFamily::Proportional, 13.5f);
  // Several empty panes can be drawn in one frame, and the pane index keeps their equally named
  // buttons apart.
  ImGui::PushID(static_cast<int>(i));
  // The limit of six rows, and the step of 30 + 4 points a row, are also built into
  // empty_pane_box_height. Change them together, or the box is no longer centred.
  for (std::size_t k = 0; k < candidates.size() && k < 6; ++k) {
    const Session& s = *candidates[k];
    ImGui::SetCursorScreenPos(ImVec2(bx, y));
    ImGui::PushID(static_cast<int>(s.id));
    const bool clicked = ImGui::InvisibleButton("candidate", ImVec2(pt(bw), pt(30)));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    dl->AddRectFilled(a, b, col(hovered ? p.hover : p.card), pt(6));
    dl->AddRect(a, b, col(p.border), pt(6), 0, pt(1));
    const float cy = (a.y + b.y) / 2;
    paint_kind_icon(dl, ImVec2(a.x + pt(7), cy - pt(9)), ImVec2(a.x + pt(25), cy + pt(9)),
                    static_cast<std::uint8_t>(s.entry_kind), false);
    const std::string name = truncate_with_ellipsis(s.name, 34);  // 35 characters or more: 33 and "…"
    paint_text_left_centred(dl, ImVec2(a.x + pt(32), cy), name, nf, col(p.text));
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    record_ui_element(s.name, UiKind::Button, to_rect(a, b));
    if (ctx_clicked(clicked)) actions.push_back(act::ShowInPane{i, s.id});
    ImGui::PopID();
    y += pt(30) + pt(4);
  }
  y += pt(6);
  const SizedFont cf = sized_font(FontFamily::Proportional, 12.5f);
  const float close_w = measure_text("Fermer ce volet", cf).x + pt(12);
  ImGui::SetCursorScreenPos(ImVec2(cx - close_w / 2, y));
  const bool close = ImGui::InvisibleButton("close_pane", ImVec2(close_w, pt(22)));
  const ImVec2 ca = ImGui::GetItemRectMin(), cb = ImGui::GetItemRectMax();
  if (ImGui::IsItemHovered()) dl->AddRectFilled(ca, cb, col(p.hover), pt(4));
  paint_text_centred(dl, ImVec2((ca.x + cb.x) / 2, (ca.y + cb.y) / 2), "Fermer ce volet", cf, col(p.text_weak));
  record_ui_element("Fermer ce volet", UiKind::Button, to_rect(ca, cb));
  if (ctx_clicked(close)) actions.push_back(act::ClosePane{i});

  // The rest of the pane: a click makes it the active pane.
  ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
  // Submitted last because ImGui gives the pointer to the first of several overlapping items;
  // placed earlier, this button would take the clicks meant for the rows and the close button.
  if (ctx_clicked(ImGui::InvisibleButton("empty_pane", ImVec2(r.right - r.left, r.bottom - r.top)))) v.mosaic.active_pane = i;
  ImGui::PopID();
}

// Draws the one shown session and, while a tab is dragged over it, marks the half that the dragged
// session would take.
void show_single(PaneView& v, Rect rect, std::uint64_t shown, std::vector<Action>& actions) {
  show_pane_bar(v, rect, shown, std::nullopt, actions);
  auto dragged = dragged_session_tab();
  if (!dragged) return;
  ImGuiIO& io = ImGui::GetIO();
  // Stays empty while the pointer is outside the rectangle or the dragged tab is the shown session
  // itself; a drop is then ignored further down.
  std::optional<std::uint8_t> side;
  Rect half = rect;
  if (*dragged != shown && rect.contains(Vec2{io.MousePos.x, io.MousePos.y})) {
    // In an area 1000 wide and 500 high at the origin, a pointer at (100, 200) gives 0.1 and 0.4.
    // The left edge is nearest, so side 0 is chosen and the half from 0 to 500 is highlighted.
    const float fx = (io.MousePos.x - rect.left) / (rect.right - rect.left);
    const float fy = (io.MousePos.y - rect.top) / (rect.bottom - rect.top);
    side = drop_side(fx, fy);
    const float mx = (rect.left + rect.right) / 2, my = (rect.top + rect.bottom) / 2;
    switch (*side) {
      case 0: half.right = mx; break;
      case 1: half.left = mx; break;
      case 2: half.bottom = my; break;
      default: half.top = my; break;
    }
    paint_drop_hint(half, 6, 10, "Déposer ici pour scinder l'écran");
  }
  // A single target covers the whole rectangle, so the half comes from `side`, computed above in
  // this same frame, and not from the target that was hit.
  if (auto id = accept_tab_drop(rect, "single_drop"); id && side && *id != shown)
    actions.push_back(act::PlaceBesideActive{*id, *side});
}

// Needs v.mosaic.layout to be set, which show_pane_area checks before the call.
void show_panes(PaneView& v, Rect rect, std::vector<Action>& actions) {
  const Palette p = palette();
  // Rectangles, leaf indices and divider paths come from this copy. A ratio written to the live
  // layout below therefore shows from the next frame on.
  const Layout tree = *v.mosaic.layout;  // this frame's copy
  // When the maximised session has been closed, the test fails and the whole mosaic is drawn
  // instead.
  if (v.mosaic.zoomed_pane && find(v, *v.mosaic.zoomed_pane)) {
    show_pane_bar(v, rect, *v.mosaic.zoomed_pane, pane_of(tree, *v.mosaic.zoomed_pane), actions);
    v.mosaic.pane_resizing = false;
    return;
  }
  const bool fs = v.sessions.session_fullscreen;
  PaneRects laid = pane_rects(tree, rect, pt(fs ? 2 : 6));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom), col(fs ? Rgba{0, 0, 0, 255} : p.bg));
  const std::size_t n = laid.panes.size();
  // After a close the index may point past the end: with two panes left, 2 becomes 1. The
  // subtraction is unsigned, so it relies on a tree having at least one leaf.
  v.mosaic.active_pane = std::min(v.mosaic.active_pane, n - 1);
  // leaves[i] and laid.panes[i] have to describe the same pane, so collect_leaves and pane_rects
  // must walk the tree in the same order.
  const auto leaves = collect_leaves(tree);
  const auto held = pane_leaf_ids(tree);
  // Filled while simultaneous typing is on; these sessions get the warning outline.
  std::vector<std::uint64_t> live_terms;
  if (v.mosaic.broadcast_typing) live_terms = pane_session_ids(tree, v.sessions.sessions);
  const auto dragged = dragged_session_tab();

  for (std::size_t i = 0; i < n; ++i) {
    const Rect r = laid.panes[i];
    const std::optional<std::uint64_t> sid = leaves[i];
    if (sid && find(v, *sid))
      show_pane_bar(v, r, *sid, i, actions);
    else
      empty_pane(v, r, i, held, actions);
    // Outline.
    const ImVec2 oa(r.left - pt(1), r.top - pt(1)), ob(r.right + pt(1), r.bottom + pt(1));
    // The typing outline wins over the active one. The active outline needs at least two panes,
    // since a lone pane has nothing to be told apart from, and is left out in full screen.
    if (v.mosaic.broadcast_typing && sid && std::find(live_terms.begin(), live_terms.end(), *sid) != live_terms.end())
      dl->AddRect(oa, ob, col(p.warn), pt(3), 0, pt(2));
    else if (n >= 2 && i == v.mosaic.active_pane && !fs)
      dl->AddRect(oa, ob, col(scaled(p.accent, 0.85f)), pt(3), 0, pt(1.5f));
    // Drop zone.
    if (dragged) {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::IsMouseHoveringRect(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom)))
        paint_drop_hint(r, 4, 8, "Afficher dans ce volet");
      if (auto id = accept_tab_drop(r, "pane_drop")) actions.push_back(act::ShowInPane{i, *id});
      ImGui::PopID();
    }
  }

  // Dividers, above the panes.
  bool resizing = false;
  for (const PaneDivider& d : laid.dividers) {
    std::string id = "divider";
    // The path to the split makes the ID, for example "divider01" for 0 then 1. It does not depend
    // on the rectangle, so the button keeps its identity while a drag moves it.
    for (std::uint8_t b : d.path) id += static_cast<char>('0' + b);
    ImGui::SetCursorScreenPos(ImVec2(d.handle.left, d.handle.top));
    ImGui::InvisibleButton(id.c_str(), ImVec2(d.handle.right - d.handle.left, d.handle.bottom - d.handle.top));
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    // `active` is tested too, because the pointer can run ahead of the narrow handle during a
    // drag; the line and the cursor would otherwise flicker.
    if (hovered || active) {
      ImGui::SetMouseCursor(d.vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
      const float mx = (d.handle.left + d.handle.right) / 2, my = (d.handle.top + d.handle.bottom) / 2;
      if (d.vertical)
        dl->AddRectFilled(ImVec2(mx - pt(1), d.handle.top), ImVec2(mx + pt(1), d.handle.bottom), col(p.accent), pt(1));
      else
        dl->AddRectFilled(ImVec2(d.handle.left, my - pt(1)), ImVec2(d.handle.right, my + pt(1)), col(p.accent), pt(1));
    }
    ctx_item_tooltip("Glisser pour redimensionner · double-clic : moitié-moitié");
    // With a threshold of 0, a held button counts as dragging from its press. The double click is
    // therefore tested first, or the drag branch could take the same frame.
    if (hovered && ctx_double_clicked()) {
      // The path was made from the copy, so it is looked up again in the live tree, and a null
      // result is skipped.
      if (Layout::Split* s = split_at_path(*v.mosaic.layout, d.path)) s->ratio = 0.5f;
    } else if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0)) {
      resizing = true;
      const ImVec2 m = ImGui::GetIO().MousePos;
      // The ratio is the pointer's place within the split's own rectangle: from 200 to 1000, a
      // pointer at 440 gives 0.3. One at 1100 gives 1.125, which is clamped to 0.9 so that neither
      // side vanishes.
      float ratio = d.vertical ? (m.x - d.node.left) / (d.node.right - d.node.left)
                               : (m.y - d.node.top) / (d.node.bottom - d.node.top);
      // A split without extent can give 0/0, and std::clamp would let that NaN through into the
      // tree.
      if (!std::isnan(ratio))
        if (Layout::Split* s = split_at_path(*v.mosaic.layout, d.path)) s->ratio = std::clamp(ratio, 0.1f, 0.9f);
    }
  }
  // The panes were drawn before this point, so embedded windows see the new value in the next
  // frame.
  v.mosaic.pane_resizing = resizing;
}

}  // namespace

std::uint8_t drop_side(float fx, float fy) {
  // Distances to the left, right, top and bottom edges. For (0.7, 0.2) they are 0.7, 0.3, 0.2 and
  // 0.8, so the result is 2; at the exact centre all are equal and 0 stays.
  const float d[4] = {fx, 1 - fx, fy, 1 - fy};
  std::uint8_t best = 0;
  for (std::uint8_t k = 1; k < 4; ++k)
    if (d[k] < d[best]) best = k;
  return best;
}

float empty_pane_box_height(float pane_h, std::size_t n) {
  // Three candidates make 140 + 102 = 242 points in a pane 600 high. A pane 200 high limits that
  // to 180, and the floor of 60 applies to very low panes.
  const float rows = static_cast<float>(std::min<std::size_t>(n, 6));
  return std::max(60.0f, std::min(pane_h - 20, 140 + 34 * rows));
}

void show_pane_area(PaneView& v, Rect rect, std::uint64_t shown, std::vector<Action>& actions) {
  if (v.mosaic.layout)
    show_panes(v, rect, actions);
  else {
    // There are no dividers here. If the mosaic was left in mid-drag, a remaining true would keep
    // outside windows hidden.
    v.mosaic.pane_resizing = false;
    show_single(v, rect, shown, actions);
  }
}

void update_fullscreen_bar(MosaicState& m, bool& shown, bool setting, std::optional<float> y, Clock::Mono now) {
  // Switching the setting off hides the bar at once, even when it is pinned.
  if (!setting) {
    shown = false;
    return;
  }
  // The top 2 points reveal the bar, while the zone down to 68 merely keeps a visible one alive.
  // With an unknown height nothing renews the time, so the bar runs out as if the pointer had
  // left.
  if (y) {
    if (*y <= 2) {
      shown = true;
      m.fullscreen_bar_since = now;
    } else if (*y <= 68 && shown) {
      m.fullscreen_bar_since = now;
    }
  }
  // Hides the bar in the first frame more than 1200 ms after the last renewal. A pin suspends this
  // test but not the renewals above.
  if (shown && !m.fullscreen_bar_pinned && now - m.fullscreen_bar_since > std::chrono::milliseconds(1200)) shown = false;
}

void show_mosaic(PaneView& v, Rect rect, std::uint64_t shown, bool bar_setting, std::optional<float> pointer_y,
                 std::vector<Action>& actions) {
  const Palette p = palette();
  // Runs before the layout so that a bar revealed in this frame already has its room in this
  // frame.
  update_fullscreen_bar(v.mosaic, v.sessions.fullscreen_bar_shown, bar_setting, pointer_y, v.now);
  const bool bar = v.sessions.fullscreen_bar_shown;
  Rect area = rect;
  if (bar) {
    // Both edges move by 44 points, so the area keeps its height and revealing the bar does not
    // resize the session. Its lowest strip is pushed past the bottom of `rect` meanwhile.
    area.top += pt(44);
    area.bottom += pt(44);
  }
  show_pane_area(v, area, shown, actions);
  if (!bar) return;

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.top + pt(44)), col(Rgba{10, 11, 14, 255}));
  const float bw = std::min(rect.right - rect.left, pt(620));
  const float cx = (rect.left + rect.right) / 2;
  const ImVec2 ba(cx - bw / 2, rect.top + pt(4)), bb(cx + bw / 2, rect.top + pt(40));
  dl->AddRectFilled(ba, bb, col(p.bg), pt(10));
  dl->AddRect(ba, bb, col(p.border), pt(10), 0, pt(1));
  const ImVec2 ca(ba.x + pt(12), ba.y + pt(2)), cb(bb.x - pt(12), bb.y - pt(2));
  const float cy = (ca.y + cb.y) / 2;

  // Title.
  const bool mosaic_on = v.mosaic.layout.has_value();
  // The session that the close and reconnect buttons act on: the maximised one if there is one,
  // otherwise the shown one.
  std::optional<std::uint64_t> target = v.mosaic.zoomed_pane ? v.mosaic.zoomed_pane : std::optional<std::uint64_t>(shown);
  std::string title;
  float x = ca.x;
  // Counts the leaves whose session is still open, so panes that are drawn as empty do not add to
  // the number.
  if (mosaic_on && !v.mosaic.zoomed_pane) {
    std::size_t with = 0;
    for (auto id : pane_leaf_ids(*v.mosaic.layout))
      if (find(v, id)) ++with;
    title = fmt::format("Mosaïque · {} sessions", with);
  } else if (const Session* s = find(v, *target)) {
    paint_kind_icon(dl, ImVec2(x, cy - pt(9)), ImVec2(x + pt(18), cy + pt(9)), static_cast<std::uint8_t>(s->entry_kind), false);
    x += pt(18) + pt(6);
    title = s->name;
  }
  paint_text_left_centred(dl, ImVec2(x, cy), truncate_with_ellipsis(title, 40), sized_font(FontFamily::Semibold, 13.5f),
                          col(p.text));

  // The buttons, from the right.
  ImGui::PushID("fullscreen_bar");
  // The row fills from the right, so the first button submitted, the close button, sits at the
  // right edge.
  begin_rtl_row(ca, cb, 4);
  Response close = icon_button(glyph_text(glyph::x), p.text_weak, 28);
  ctx_item_tooltip("Fermer la session");
  register_ui_element(v.ui_elements, "Fermer la session", close.rect());
  if (close.clicked && target) actions.push_back(act::CloseTab{MainView::of_session(*target)});
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pt(8, 4));
  Response quit = button(glyph_text(glyph::corners_in) + "  Quitter le plein écran", Rgba{0, 0, 0, 0}, p.accent, std::nullopt);
  ImGui::PopStyleVar();
  ctx_item_tooltip("F11");
  register_ui_element(v.ui_elements, "Quitter le plein écran", quit.rect());
  if (quit.clicked) actions.push_back(act::ToggleSessionFullscreen{std::nullopt});
  if (mosaic_on) {
    const bool maxed = v.mosaic.zoomed_pane.has_value();
    Response z = icon_button(glyph_text(maxed ? glyph::squares_four : glyph::arrows_out_simple), p.text_weak, 28);
    ctx_item_tooltip(maxed ? "Afficher toute la mosaïque" : "Agrandir le volet actif");
    if (z.clicked) {
      // Left empty when a pane is maximised, which makes the action below bring back the whole
      // mosaic. An active pane without a session leaves it empty as well.
      std::optional<std::uint64_t> active;
      if (!maxed) {
        auto leaves = collect_leaves(*v.mosaic.layout);
        if (v.mosaic.active_pane < leaves.size()) active = leaves[v.mosaic.active_pane];
      }
      actions.push_back(act::ZoomPane{active});
    }
  }
  Response lay = icon_button(glyph_text(glyph::layout), p.text_weak, 28);
  ctx_item_tooltip("Disposition de l'écran");
  register_ui_element(v.ui_elements, "Disposition de l'écran", lay.rect());
  Response reload = icon_button(glyph_text(glyph::arrow_clockwise), p.text_weak, 28);
  ctx_item_tooltip("Reconnecter");
  register_ui_element(v.ui_elements, "Reconnecter", reload.rect());
  if (reload.clicked && target) actions.push_back(act::ReopenSession{*target});
  const bool pinned = v.mosaic.fullscreen_bar_pinned;
  Response pin = icon_button(glyph_text(glyph::push_pin), pinned ? p.accent : p.text_weak, 28);
  ctx_item_tooltip(pinned ? "Ne plus garder la barre affichée" : "Garder la barre affichée");
  // Takes effect when update_fullscreen_bar runs in the next frame.
  if (pin.clicked) v.mosaic.fullscreen_bar_pinned = !pinned;
  end_rtl_row();
  attach_layout_menu(MenuButton{lay.rect(), lay.clicked}, "layout_menu_imm", mosaic_on, actions);
  ImGui::PopID();
}

}  // namespace calv
