/*
 * Builds the list of tabs and draws it as one row with Dear ImGui, turning what the user does
 * there into entries appended to an action list. build_tab_items runs first and fixes the order,
 * labels and dot colours; show_session_tabs then measures, hit-tests and paints each item in turn.
 * Nothing here switches, closes or reopens a session directly: callers get act:: values to carry
 * out. A session tab can also be dragged, with its id as the ImGui payload that
 * dragged_session_tab reads back.
 */
#include "app/workspace/tab_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "app/workspace/layout_ops.hpp"
#include "launch/session.hpp"
#include "app/workspace/menu_rows.hpp"
#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// Fills a rectangle with its two top corners rounded.
void fill_top_rounded(ImDrawList* dl, ImVec2 a, ImVec2 b, Rgba c, float r) {
  dl->AddRectFilled(a, b, col(c), r, ImDrawFlags_RoundCornersTop);
}

}  // namespace

// The return after the switch covers a status kind outside the listed ones, which gets the same
// weak colour as an ended session.
Rgba session_state_colour(const Session& s) {
  const Palette p = palette();
  switch (s.status().kind) {
    case SessionStatus::Kind::Text: return p.warn;
    case SessionStatus::Kind::Active: return p.ok;
    case SessionStatus::Kind::Ended: return p.text_weak;
  }
  return p.text_weak;
}

// Kind 0 is tested before the style lookup and takes the folder colour; a kind without a style
// falls back to the accent colour.
Rgba tab_kind_colour(std::uint8_t kind) {
  if (kind == 0) return folder_front_colour;
  if (const KindIconStyle* st = kind_icon_style(kind)) return st->color;
  return palette().accent;
}

// The text doubles as the ImGui id of a tab, so it must differ between views: session 7 gives
// "Session(7)". Two views with equal text would share popup and button state.
std::string main_view_fmt(const MainView& v) {
  switch (v.kind) {
    case MainView::Kind::Home: return "Home";
    case MainView::Kind::Log: return "Log";
    case MainView::Kind::Session: return fmt::format("Session({})", v.session);
  }
  return {};
}

// Works in unscaled units, and must agree with the offsets used when painting in
// show_session_tabs. A label 60 wide with a dot and a cross gives 60 + 38 + 14 + 26 = 138; there
// the label starts at 38 and the cross's square ends at 137.
float tab_width(float label_width, bool show_dot, bool closable) {
  return label_width + 38 + (show_dot ? 14.0f : 0.0f) + (closable ? 26.0f : 10.0f);
}

// Kind 255 marks a tab that has no kind icon and is painted with its glyph instead; session tabs
// do the reverse and leave the glyph at 0. The home tab is the one that cannot be closed.
std::vector<TabItem> build_tab_items(bool log_tab_shown, const std::vector<std::unique_ptr<Session>>& sessions) {
  std::vector<TabItem> tabs;
  tabs.push_back(TabItem{MainView::home(), "Tableau de bord", glyph::house, false, {}, 255, false});
  if (log_tab_shown) tabs.push_back(TabItem{MainView::log(), "Journal", glyph::clock_counter_clockwise, false, {}, 255, true});
  for (const auto& s : sessions)
    tabs.push_back(TabItem{MainView::of_session(s->id), s->name, 0, true, session_state_colour(*s),
                           static_cast<std::uint8_t>(s->entry_kind), true});
  return tabs;
}

// Gives nothing when no drag is running, or when the payload has another type or size. The size
// check must come before the copy, which reads exactly eight bytes.
std::optional<std::uint64_t> dragged_session_tab() {
  const ImGuiPayload* p = ImGui::GetDragDropPayload();
  if (!p || !p->IsDataType(kSessionTabPayload) || p->DataSize != sizeof(std::uint64_t)) return std::nullopt;
  std::uint64_t id = 0;
  std::memcpy(&id, p->Data, sizeof id);
  return id;
}

// Runs inside an open popup, on each frame it is shown. The caller detects a choice by the growth
// of `actions`, so an entry that pushes nothing would leave the menu open.
void show_tab_menu(bool mosaic_on, std::vector<Action>& actions, std::uint64_t session, const MainView& view) {
  // An empty item of zero height that gives the popup its minimum width.
  ImGui::Dummy(ImVec2(pt(250), 0));
  if (mosaic_on) {
    if (menu_item(glyph::layout, "Afficher dans le volet actif")) actions.push_back(act::ShowTab{view});
  } else {
    if (menu_item(glyph::square_split_horizontal, "Afficher à droite de la session active"))
      actions.push_back(act::PlaceBesideActive{session, 1});
    if (menu_item(glyph::square_split_vertical, "Afficher sous la session active"))
      actions.push_back(act::PlaceBesideActive{session, 3});
  }
  if (menu_item(glyph::corners_out, "Plein écran")) actions.push_back(act::ToggleSessionFullscreen{session});
  if (menu_item(glyph::arrow_clockwise, "Reconnecter")) actions.push_back(act::ReopenSession{session});
  menu_separator();
  if (menu_item(glyph::x, "Fermer")) actions.push_back(act::CloseTab{view});
}

void show_session_tabs(const std::vector<TabItem>& tabs, const MainView& main_view,
                       const std::vector<std::unique_ptr<Session>>& sessions,
                       std::vector<UiElement>& ui_elements, const std::optional<Layout>& layout,
                       std::vector<Action>& actions) {
  const Palette p = palette();
  std::vector<std::uint64_t> in_panes;
  if (layout) in_panes = pane_leaf_ids(*layout);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const SizedFont label_sb = sized_font(FontFamily::Semibold, 13);
  const SizedFont label_ui = sized_font(FontFamily::Proportional, 13);
  const SizedFont glyph_font = sized_font(FontFamily::Icons, 14);
  const SizedFont cross_font = sized_font(FontFamily::Icons, 9);

  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const TabItem& t = tabs[i];
    const bool current = t.view == main_view;
    const bool is_session = t.view.kind == MainView::Kind::Session;
    const std::string shown = truncate_with_ellipsis(t.label, 26);
    const SizedFont& lf = current ? label_sb : label_ui;
    const float label_w = measure_text(shown, lf).x;
    // The measured label is in pixels, so it is divided by pt(1) before tab_width and the sum is
    // scaled back once.
    const ImVec2 size(pt(tab_width(label_w / pt(1), t.show_dot, t.closable)), pt(32));
    if (i > 0) ImGui::SameLine(0, pt(2));
    // The id comes from the view rather than the index, so an open menu or a running drag stays
    // with its tab when others are added or removed.
    ImGui::PushID(main_view_fmt(t.view).c_str());
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const ImVec2 b(a.x + size.x, a.y + size.y);
    const bool pressed = ImGui::InvisibleButton(
        "tab", size,
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
    const bool hovered = ImGui::IsItemHovered();
    const Rect tab_rect = to_rect(a, b);

    // Interaction 1: the drag source.
    if (is_session) {
      if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        std::uint64_t id = t.view.session;
        // ImGui copies the payload bytes, so passing the address of a local is enough.
        ImGui::SetDragDropPayload(kSessionTabPayload, &id, sizeof id);
        ImGui::EndDragDropSource();
      }
      if (dragged_session_tab() == t.view.session) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    }
    // 2. The element list.
    register_ui_element(ui_elements, fmt::format("Onglet {}", shown), tab_rect);
    // 3. Tooltip.
    const Session* session = nullptr;
    // The pointer stays null if the tab's session is no longer in the list, and the tooltip is
    // then skipped.
    if (is_session)
      for (const auto& s : sessions)
        if (s->id == t.view.session) session = s.get();
    if (session) {
      std::string detail;
      if (const TermSession* term = session->term(); term && !term->screen().title.empty())
        detail = term->screen().title;
      else
        detail = session->status_label();
      ctx_item_tooltip(fmt::format("{} — {}", session->name, detail));
    }

    // Painting.
    const float r = pt(7);
    // Marks sessions visible in a pane other than the current one. Without a layout `in_panes` is
    // empty, so no tab is marked.
    const bool in_pane = is_session && !current &&
                         std::find(in_panes.begin(), in_panes.end(), t.view.session) != in_panes.end();
    if (in_pane) fill_top_rounded(dl, a, b, scaled(p.accent_soft, 0.5f), r);
    if (current) {
      fill_top_rounded(dl, a, b, p.panel, r);
      dl->AddLine(ImVec2(a.x, a.y + pt(0.5f)), ImVec2(b.x, a.y + pt(0.5f)), col(tab_kind_colour(t.kind)), pt(2));
    } else if (hovered) {
      fill_top_rounded(dl, a, b, p.hover, r);
    }
    const float cy = (a.y + b.y) / 2;
    const ImVec2 icon_min(a.x + pt(12), cy - pt(9)), icon_max(a.x + pt(30), cy + pt(9));
    if (t.kind != 255) {
      paint_kind_icon(dl, icon_min, icon_max, t.kind, false);
    } else {
      paint_text_centred(dl, ImVec2((icon_min.x + icon_max.x) / 2, cy), glyph_text(t.glyph), glyph_font,
                         col(current ? p.accent : p.text_weak));
    }
    paint_text_left_centred(dl, ImVec2(a.x + pt(38), cy), shown, lf, col(current ? p.text : p.text_weak));
    // From here `x` is the running left edge: the dot moves it on by 12, and the cross is placed
    // from wherever it ends.
    float x = a.x + pt(38) + label_w + pt(8);
    if (t.show_dot) {
      dl->AddCircleFilled(ImVec2(x + pt(3), cy), pt(3.5f), col(t.dot_colour));
      x += pt(12);
    }
    bool close_hovered = false;
    if (t.closable) {
      // The cross is part of the tab's own item: one item under the pointer, so a click on
      // the cross is never also a click on the tab.
      const ImVec2 c(x + pt(9), cy);
      const ImVec2 ca(c.x - pt(10), c.y - pt(10)), cb(c.x + pt(10), c.y + pt(10));
      // Requiring `hovered` as well keeps the cross from reacting when something else, such as a
      // popup, covers the tab.
      close_hovered = hovered && ImGui::IsMouseHoveringRect(ca, cb);
      if (close_hovered) {
        dl->AddRectFilled(ca, cb, col(p.hover), pt(4));
        ImGui::SetTooltip("Fermer");
      }
      // The room for the cross is reserved in the width even while it is not painted, so tabs do
      // not shift under the pointer.
      if (current || hovered) paint_text_centred(dl, c, glyph_text(glyph::x), cross_font, col(p.text_weak));
    }

    // 4..6. Clicks.
    if (close_hovered && ctx_clicked(pressed)) {
      actions.push_back(act::CloseTab{t.view});
    } else if (is_session && hovered && ctx_pointer_released(PointerButton::Secondary)) {
      ImGui::OpenPopup("tab_menu");
    } else if (hovered && ctx_pointer_released(PointerButton::Middle)) {
      if (t.closable) actions.push_back(act::CloseTab{t.view});
    } else if (ctx_clicked(pressed)) {
      actions.push_back(act::ShowTab{t.view});
    }
    // Must stay within the same PushID scope as OpenPopup, because the popup's id is derived from
    // the id stack.
    if (is_session && ImGui::BeginPopup("tab_menu")) {
      std::size_t before = actions.size();
      show_tab_menu(layout.has_value(), actions, t.view.session, t.view);
      if (actions.size() != before) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
}

}  // namespace calv
