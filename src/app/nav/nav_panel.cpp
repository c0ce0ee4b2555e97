/*
 * Lays out the navigation panel from top to bottom: the title row, the data-file line, then either
 * the open sessions or the search box with a list below it. nav_section picks the content (0 tree,
 * 1 favourites, 2 recent entries, 3 open sessions), and a query that is not blank replaces the
 * content of sections 0 to 2 by search results. The search box runs before the list, so typed text
 * filters in the same frame. The panel changes NavState directly for the query, the focus request
 * and an out-of-range section; clicks on entries and commands become actions on the caller's list.
 */
#include "app/nav/nav_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "app/menus/entry_menus.hpp"
#include "app/nav/entry_lists.hpp"
#include "app/nav/tree_view.hpp"
#include "model/text_case.hpp"
#include "model/tree_ops.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_elements.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

std::string_view trimmed_query(std::string_view query) { return trim_label(query); }

// The matcher yields positions in data.entries, turned into pointers and then sorted by name. The
// pointers hold only while that vector is unchanged.
std::vector<const Entry*> tree_search_results(const Data& data, std::string_view query) {
  QueryMatcher matcher(query);
  std::vector<const Entry*> out;
  for (std::size_t i : matcher.matching(data.entries)) out.push_back(&data.entries[i]);
  sort_by_lower_name(out);
  return out;
}

namespace {

// An icon button of the title row with its hover text, recorded for the AI under it.
Response header_button(char32_t glyph, Rgba colour, std::string_view tooltip, float size = 26) {
  // The glyph's code point is the ID, so one glyph can serve only one such button in the same ID
  // scope.
  ImGui::PushID(static_cast<int>(glyph));
  Response r = icon_button(glyph_text(glyph), colour, size);
  ImGui::PopID();
  record_ui_element(tooltip, UiKind::Button, r.rect());
  if (r.hovered) ctx_item_tooltip(tooltip);
  return r;
}

// The title row's buttons, right to left, and the popup of "Nouvelle entrée" under its button.
void show_nav_header(NavState& nav, const NavView& view, std::vector<Action>& actions, ImVec2 top_left,
                     ImVec2 bottom_right) {
  const Palette p = palette();
  begin_rtl_row(top_left, bottom_right, 2);
  std::optional<Rect> plus_rect;
  if (nav.nav_section == 0) {
    // The row fills from the right, so the button for collapsing, drawn first, takes the
    // right-hand end.
    for (Command c : {Command::CollapseAll, Command::ExpandAll}) {
      const CommandInfo& info = command_info(c);
      if (header_button(info.glyph, p.text_weak, info.label).clicked) actions.push_back(*command_action(c));
    }
    Response sort = header_button(glyph::sort_ascending, p.text_weak, "Tout ranger par ordre alphabétique (A → Z)");
    // header_button has already recorded this button under its long hover text; this adds a
    // shorter name for the same rectangle.
    record_ui_element("Trier de A à Z", UiKind::Button, sort.rect());
    if (sort.clicked) actions.push_back(act::AskSortAll{});
    ImGui::PushID("nav_new");
    Response plus = icon_button(glyph_text(glyph::plus), p.accent, 26);
    ImGui::PopID();
    record_ui_element("Nouvelle entrée", UiKind::Button, plus.rect());
    if (plus.hovered) ctx_item_tooltip("Nouvelle entrée");
    if (plus.clicked) {
      if (ImGui::IsPopupOpen("nav_new_menu")) {
        ImGui::CloseCurrentPopup();
      } else {
        ImGui::OpenPopup("nav_new_menu");
      }
    }
    // Remembered so that the popup can be placed after the right-to-left row has ended. It stays
    // empty in the other sections, which then skip the popup.
    plus_rect = plus.rect();
  } else if (nav.nav_section == 3) {
    // The button appears only when at least one session has ended; with no sessions any_of is
    // false.
    const bool any_ended = std::any_of(view.sessions.begin(), view.sessions.end(), [](const auto& s) { return s->ended(); });
    if (any_ended && header_button(glyph::trash, p.text_weak, "Fermer les sessions terminées").clicked) {
      actions.push_back(act::CloseFinishedSessions{});
    }
  }
  end_rtl_row();
  if (plus_rect) {
    // Set on each frame, open or not: BeginPopup uses up the position even when it returns false,
    // so it does not pass to the next window.
    ImGui::SetNextWindowPos(ImVec2(plus_rect->left, plus_rect->bottom));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, v4(p.surface));
    if (ImGui::BeginPopup("nav_new_menu")) {
      ctx_popup_state(ImGui::GetID("nav_new_menu"));
      // show_new_entry_menu leaves the popup open after a click, so a longer list is the sign that
      // a kind was chosen.
      const std::size_t before = actions.size();
      show_new_entry_menu(plus_rect->right - plus_rect->left, actions);
      if (actions.size() != before || ctx_escape_pressed()) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    // Stands outside the popup's block because the colour was pushed whether or not the popup is
    // open.
    ImGui::PopStyleColor();
  }
}

// The demonstration state wins over encryption and changes just the icon and text, so it keeps the
// warning colour of an unprotected file.
void show_vault_label(const NavView& view) {
  const Palette p = palette();
  char32_t glyph = glyph::lock_open;
  Rgba colour = p.warn;
  const char* text = "Coffre local (non protégé)";
  if (view.demo) {
    glyph = glyph::info;
    text = "Coffre de démonstration";
  } else if (view.encrypted) {
    glyph = glyph::lock;
    colour = p.ok;
    text = "Coffre local (chiffré)";
  }
  ImGui::BeginGroup();
  label(glyph_text(glyph), FontFamily::Icons, 12, colour);
  ImGui::SameLine(0, pt(6));
  label(text, FontFamily::Proportional, 12.5f, p.text_weak);
  ImGui::EndGroup();
}

void show_tree_search_box(NavState& nav) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Read before the field runs, so the width set aside and the clear button agree within a frame.
  // The button therefore appears one frame after the first character is typed.
  const bool had_text = !nav.tree_query.empty();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  // The box's height is known only once its content is laid out, so the content goes to channel 1
  // and the background, drawn last, to channel 0, which the merge puts underneath. ImGui does not
  // allow a second split of this list in between.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + pt(8), start.y + pt(3)));
  ImGui::BeginGroup();
  const float row_h = sized_font(FontFamily::Proportional, 14).px + pt(12);
  {
    SizedFont icons = sized_font(FontFamily::Icons, 13);
    const ImVec2 s = measure_text(glyph_text(glyph::magnifying_glass), icons);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // As high as the whole line, so that the icon can be centred against the taller field beside
    // it.
    ImGui::Dummy(ImVec2(s.x, row_h));
    paint_text_left_centred(dl, ImVec2(at.x, at.y + row_h / 2), glyph_text(glyph::magnifying_glass), icons, col(p.text_weak));
  }
  ImGui::SameLine(0, pt(4));
  // At scale 1, a box from 0 to 300 with the cursor at 29 gives 300 - 8 - 29 = 263, or 233 with
  // text. The 30 covers the gap of 4, the button of 22 and 4 to spare.
  float field_w = start.x + w - pt(8) - ImGui::GetCursorScreenPos().x - (had_text ? pt(30) : 0);
  // Must come before the field it aims at. The request is cleared at once, or the field would take
  // the focus back on every frame.
  if (nav.focus_search) {
    focus_field_here();
    nav.focus_search = false;
  }
  // The field's own background and border are hidden, since the box painted below surrounds the
  // icon and the button too.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  // The width was worked out in pixels, so it is divided by the size of one point; at least 20
  // points remain in a narrow panel.
  Response field = text_field(nav.tree_query, "Rechercher : nom, hôte, étiquette (Ctrl+F)", "recherche",
                              std::max(field_w, pt(20)) / pt(1));
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
  record_ui_element("Rechercher", UiKind::Button, field.rect());
  if (had_text) {
    ImGui::SameLine(0, pt(4));
    Response x = icon_button(glyph_text(glyph::x), p.text_weak, 22);
    if (x.hovered) ctx_item_tooltip("Effacer");
    record_ui_element("Effacer", UiKind::Button, x.rect());
    if (x.clicked) nav.tree_query.clear();
  }
  ImGui::EndGroup();
  // The group's bottom edge plus 3 points matches the 3 points left above it.
  const ImVec2 end(start.x + w, ImGui::GetItemRectMax().y + pt(3));
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(start, end, col(theme_is_dark() ? Rgba{0x14, 0x17, 0x1c, 255} : Rgba{255, 255, 255, 255}), pt(6));
  dl->AddRect(start, end, col(p.border), pt(6), 0, pt(1));
  dl->ChannelsMerge();
  // Moving the cursor alone adds nothing to ImGui's layout; the spacer makes the box's full width
  // and height count.
  ImGui::SetCursorScreenPos(ImVec2(start.x, end.y));
  ImGui::Dummy(ImVec2(w, 0));
}

// Flat rows of a list, only those in view laid out.
void show_flat_rows(const TreeRowContext& ctx, std::span<const Entry* const> list, std::vector<Action>& actions) {
  // Must equal what a row really takes, spacing included, or the clipper would put rows in the
  // wrong place. It reads the spacing show_nav_panel_body has reduced to 1 point. With a step of
  // 27 and a view of 540, about 20 rows out of 2,000 are laid out.
  const float step = pt(kFlatRowHeight) + ImGui::GetStyle().ItemSpacing.y;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(list.size()), step);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      show_tree_row(ctx, *list[static_cast<std::size_t>(i)], 0, true, 0, actions);
    }
  }
  clipper.End();
}

// Takes the height left below the tree, so it must be drawn after the rows. With less than 36
// points left it still takes 36, which keeps a place to drop on under a long tree.
void show_root_drop_zone(std::vector<Action>& actions) {
  const Palette p = palette();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float h = std::max(ImGui::GetContentRegionAvail().y, pt(36));
  const ImRect bb(pos, ImVec2(pos.x + w, pos.y + h));
  ImGui::ItemSize(bb.GetSize());
  ImGui::ItemAdd(bb, ImGui::GetID("racine"));
  const std::optional<std::uint64_t> dragged = dragged_entry();
  if (!dragged || !ImGui::IsMouseHoveringRect(bb.Min, bb.Max)) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRect(ImVec2(bb.Min.x + pt(2), bb.Min.y + pt(2)), ImVec2(bb.Max.x - pt(2), bb.Max.y - pt(2)), col(p.accent),
              pt(5), 0, pt(1.5f));
  paint_text_centred(dl, ImVec2((bb.Min.x + bb.Max.x) / 2, bb.Min.y + pt(16)), "Déposer ici : à la racine",
                     sized_font(FontFamily::Proportional, 12), col(p.accent));
  bool released = false;
  // The release of any mouse button counts as the drop.
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) released = released || ImGui::IsMouseReleased(b);
  if (released) {
    // `dragged` is a copy, so it still holds the entry's number after the drag is cleared. The
    // empty target in the action stands for the root.
    clear_entry_drag();
    actions.push_back(act::MoveEntry{std::nullopt, *dragged, Placement::Into});
  }
}

void show_drag_label(const NavView& view) {
  const std::optional<std::uint64_t> dragged = dragged_entry();
  if (!dragged || !ImGui::IsMousePosValid()) return;
  const Entry* e = view.entries.find(view.data, *dragged);
  // The dragged entry may no longer be in the data; there is then no name to show.
  if (!e) return;
  const Palette p = palette();
  // The foreground list is drawn over all windows, so the label is not cut off at the panel's
  // edge.
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const ImVec2 m = ImGui::GetIO().MousePos;
  SizedFont f = sized_font(FontFamily::Proportional, 13);
  const ImVec2 ts = measure_text(e->name, f);
  const ImVec2 a(m.x + pt(14), m.y + pt(8));
  // Padding of 8 points at each side and 4 above and below: a name of 100 by 16 gives a box of 116
  // by 24.
  const ImVec2 b(a.x + ts.x + pt(16), a.y + ts.y + pt(8));
  dl->AddRectFilled(a, b, col(p.card), pt(5));
  dl->AddRect(a, b, col(p.accent), pt(5), 0, pt(1));
  paint_text(dl, ImVec2(a.x + pt(8), a.y + pt(4)), e->name, f, col(p.text));
}

void show_nav_panel_body(NavState& nav, const NavView& view, std::vector<Action>& actions) {
  const Palette p = palette();
  // Pushed before the rows because show_flat_rows works out its step from it. An early return from
  // this function would need its own pop.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, pt(1)));
  TreeRowContext ctx{view.data, view.entries, nav.selected, nav.main_view, nav.expanded, view.reachability};
  const std::string_view query = trimmed_query(nav.tree_query);
  // A query of blanks is empty once trimmed and leaves the chosen section on view.
  if (!query.empty()) {
    const std::vector<const Entry*>& results = nav.tree_search.get(view.data, view.entries, query);
    section_caption(fmt::format("{} résultat(s)", results.size()));
    show_flat_rows(ctx, results, actions);
  } else if (nav.nav_section == 0) {
    const std::vector<TreeRow>& rows = nav.tree_rows.get(view.data, view.entries, nav.expanded);
    // The tree comes first, the drop zone fills what is left under it, and the drag label is
    // painted separately at the pointer.
    show_connection_tree(ctx, rows, actions);
    show_root_drop_zone(actions);
    show_drag_label(view);
  } else if (nav.nav_section == 1) {
    std::span<const Entry* const> list = view.entries.favorites();
    if (list.empty()) label("Aucun favori. Clic droit sur une entrée › Ajouter aux favoris.", FontFamily::Proportional, 13.5f, p.text_weak, true);
    show_flat_rows(ctx, list, actions);
  } else {
    // At most 30 rows: 12 recent entries give 12, 50 give 30. The minimum also keeps first()
    // within the span.
    std::span<const Entry* const> list = view.entries.recents().first(std::min<std::size_t>(view.entries.recents().size(), 30));
    if (list.empty()) label("Aucune session ouverte récemment.", FontFamily::Proportional, 13.5f, p.text_weak, true);
    show_flat_rows(ctx, list, actions);
  }
  ImGui::PopStyleVar();
}

}  // namespace

void show_nav_panel(NavState& nav, const NavView& view, std::vector<Action>& actions) {
  const Palette p = palette();
  // Must come before the title lookup below, which uses the section as an array index.
  if (nav.nav_section > 3) nav.nav_section = 0;

  // 1. Title row.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const float row_h = pt(26);
  SizedFont title_font = sized_font(FontFamily::Semibold, 15);
  const char* title = kNavSectionTitles[nav.nav_section];
  paint_text_left_centred(ImGui::GetWindowDrawList(), ImVec2(top.x, top.y + row_h / 2), title, title_font, col(p.text));
  show_nav_header(nav, view, actions, top, ImVec2(top.x + w, top.y + row_h));
  // The title was painted without taking layout space and the buttons moved the cursor, so the
  // position is set by hand to just under the row.
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + row_h));
  ImGui::Dummy(ImVec2(w, 0));

  // 2. The data-file line.
  ImGui::Dummy(ImVec2(0, pt(6) - ImGui::GetStyle().ItemSpacing.y));
  show_vault_label(view);
  ImGui::Dummy(ImVec2(0, pt(6) - ImGui::GetStyle().ItemSpacing.y));

  // 3. Open sessions: no search there.
  if (nav.nav_section == 3) {
    if (view.sessions.empty()) {
      ImGui::Dummy(ImVec2(0, pt(10)));
      label("Aucune session ouverte.\nDouble-cliquez sur une entrée pour l'ouvrir dans un onglet.",
            FontFamily::Proportional, 13.5f, p.text_weak, true);
      return;
    }
    // A child window of its own lets the rows scroll while the title stays put. EndChild is needed
    // whatever BeginChild returns.
    ImGui::BeginChild("sessions_ouvertes", ImVec2(0, 0), false);
    show_open_session_row(view.sessions, nav.main_view, actions);
    ImGui::EndChild();
    // Leaves before the search box, so a pending focus request stays set until a section with that
    // box is drawn.
    return;
  }

  // 4. Search row and body.
  show_tree_search_box(nav);
  ImGui::Dummy(ImVec2(0, pt(6) - ImGui::GetStyle().ItemSpacing.y));
  // The search box stays outside this child and so remains in view while the list scrolls.
  ImGui::BeginChild("corps", ImVec2(0, 0), false);
  show_nav_panel_body(nav, view, actions);
  ImGui::EndChild();
}

}  // namespace calv
