/*
 * Sorts entry lists and draws the rows for entries and open sessions. The card and panel rows
 * share one scheme: reserve the space, register a small button (play or close), register the whole
 * row over the same area, paint by hand, then append at most one action. The functions hold no
 * state of their own and open or close nothing themselves; the caller carries out the actions.
 * Both session views take their dot's colour from session_state_colour.
 */
#include "app/nav/entry_lists.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "app/frame/panel_frame.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"
#include "model/tree_ops.hpp"
#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_elements.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

// Lower-cases each name once and sorts the pairs by that text alone, since comparing whole pairs
// would settle ties by address. "b", "A", "a" becomes "A", "a", "b": the two equal keys keep their
// order.
void sort_by_lower_name(std::vector<const Entry*>& list) {
  std::vector<std::pair<std::string, const Entry*>> keyed;
  keyed.reserve(list.size());
  for (const Entry* e : list) keyed.emplace_back(to_lower_full(e->name), e);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
}

// An entry without an opening time counts as 0 and so goes behind those with a later time: 500,
// none, 900 becomes 900, 500, none.
void sort_by_last_opened(std::vector<const Entry*>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Entry* a, const Entry* b) {
    return a->last_opened.value_or(0) > b->last_opened.value_or(0);
  });
}

// Each pointer must be set, as ended() is called without a test.
std::size_t live_session_count(const std::vector<std::unique_ptr<Session>>& sessions) {
  return static_cast<std::size_t>(
      std::count_if(sessions.begin(), sessions.end(), [](const auto& s) { return !s->ended(); }));
}

// A terminal session is coloured by its status kind, which is the only way to get the warning
// colour. A session without a terminal has just two states here, ended or ok.
Rgba session_state_colour(const Session& s, const Palette& p) {
  if (const TermSession* t = s.term()) {
    switch (t->status().kind) {
      case TermStatus::Kind::Text: return p.warn;
      case TermStatus::Kind::Active: return p.ok;
      case TermStatus::Kind::Ended: return p.text_weak;
    }
  }
  return s.ended() ? p.text_weak : p.ok;
}

namespace {

// `glyph` 0 asks for the star, drawn in the text font; other values are looked up in the icon
// font.
void list_header(char32_t glyph, Rgba colour, std::string_view title) {
  // The star is a text character: the icon font has none at its code point.
  if (glyph == 0) {
    label("★", FontFamily::Proportional, 15, colour);
  } else {
    label(glyph_text(glyph), FontFamily::Icons, 15, colour);
  }
  ImGui::SameLine(0, pt(8));
  label(title, FontFamily::Semibold, 16, palette().text);
}

}  // namespace

void show_list_row(std::span<const Entry* const> entries, std::string_view empty_text, bool show_date,
                   std::string_view list_id, std::vector<Action>& actions) {
  const Palette p = palette();
  if (entries.empty()) {
    label(empty_text, FontFamily::Proportional, 13.5f, p.text_weak);
    return;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const Entry* ep : entries) {
    const Entry& e = *ep;
    // An entry may stand in both lists, so the list's name goes into the ID: entry 12 is "fav12"
    // in one and "rec12" in the other.
    ImGui::PushID(fmt::format("{}{}", list_id, e.id).c_str());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // At least 1 wide, so that the row's rectangle cannot be empty or turned inside out in a very
    // narrow region.
    const float w = std::max(region_width(), 1.0f);  // the card's width
    const ImRect bb(pos, ImVec2(pos.x + w, pos.y + pt(42)));
    const float cy = (bb.Min.y + bb.Max.y) / 2;
    // Moves the layout on by the whole row once. The two ItemAdd calls below take no further
    // space, which lets the play button lie on top of the row.
    ImGui::ItemSize(bb.GetSize());
    // The play button first, so that it wins the hover over the row.
    const ImRect play(ImVec2(bb.Max.x - pt(20) - pt(14), cy - pt(14)), ImVec2(bb.Max.x - pt(20) + pt(14), cy + pt(14)));
    // At scale 1 a row whose right edge is at 300 has its play square from 266 to 294.
    bool play_clicked = false, play_hovered = false;
    // Tested by position because the row's own ButtonBehavior loses the hover to the play button.
    // The flag keeps the result true while a pressed item is active, so the shade does not flicker
    // during a click.
    const bool row_hover = ImGui::IsMouseHoveringRect(bb.Min, bb.Max) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (opens_session(e)) {
      const ImGuiID pid = ImGui::GetID(fmt::format("play{}{}", e.id, list_id).c_str());
      // ItemAdd is false when the item is scrolled out of view; its work is then skipped, while
      // ItemSize has already kept its place.
      if (ImGui::ItemAdd(play, pid)) {
        bool held = false;
        play_clicked = ctx_clicked(ImGui::ButtonBehavior(play, pid, &play_hovered, &held));
        // The hint shows over the whole row, not just over the button, but not for entries that
        // open no session.
        if (row_hover || play_hovered) ctx_item_tooltip("Ouvrir");
      }
    }
    const ImGuiID rid = ImGui::GetID("row");
    if (ImGui::ItemAdd(bb, rid)) {
      bool hovered = false, held = false;
      const bool clicked = ctx_clicked(ImGui::ButtonBehavior(bb, rid, &hovered, &held));
      // Relies on the position test, so a double click counts wherever it falls in the row.
      const bool dbl = row_hover && ctx_double_clicked();
      if (row_hover) dl->AddRectFilled(bb.Min, bb.Max, col(p.hover), pt(6));
      paint_kind_icon(dl, ImVec2(bb.Min.x + pt(18) - pt(12), cy - pt(12)), ImVec2(bb.Min.x + pt(18) + pt(12), cy + pt(12)),
                      static_cast<std::uint8_t>(e.kind), false);
      paint_text(dl, ImVec2(bb.Min.x + pt(40), bb.Min.y + pt(5)), truncate_with_ellipsis(e.name, 40),
                 sized_font(FontFamily::Semibold, 13.5f), col(p.text));
      // An entry that has no opening time shows its target even in a list with dates.
      std::string second = show_date && e.last_opened ? format_local_time(*e.last_opened) : target_label(e);
      paint_text(dl, ImVec2(bb.Min.x + pt(40), bb.Min.y + pt(23)), truncate_with_ellipsis(second, 50),
                 sized_font(FontFamily::Proportional, 11.5f), col(p.text_weak));
      // The button is registered on each visible row that opens a session, but painted only under
      // the mouse.
      if (opens_session(e) && (row_hover || play_hovered)) {
        dl->AddRectFilled(play.Min, play.Max, col(play_hovered ? p.accent : p.accent_soft), pt(6));
        paint_text_centred(dl, play.GetCenter(), glyph_text(glyph::play), sized_font(FontFamily::Icons, 12),
                           col(play_hovered ? Rgba{255, 255, 255, 255} : p.accent));
      }
      record_ui_element(e.name, UiKind::Button, to_rect(bb.Min, bb.Max));
      // The play button is asked first, so one click cannot both open and select. A double click
      // on an entry that opens no session falls through to the last branch and selects it.
      if (play_clicked) {
        actions.push_back(act::OpenEntry{e.id});
      } else if (dbl && opens_session(e)) {
        actions.push_back(act::OpenEntry{e.id});
      } else if (clicked || dbl) {
        actions.push_back(act::SelectEntry{e.id});
      }
    }
    ImGui::PopID();
  }
}

void show_favorites_list(const EntryLookup& entries, std::vector<Action>& actions) {
  list_header(0, palette().warn, "Favoris");
  // ImGui adds its item spacing before and after this spacer, and one of the two is taken off
  // here: with a spacing of 4 at scale 1 the gap is 4 + 2 + 4 = 10.
  ImGui::Dummy(ImVec2(0, pt(6) - ImGui::GetStyle().ItemSpacing.y));
  show_list_row(entries.favorites(), "Aucun favori pour l'instant.", false, "fav", actions);
}

void show_recents_list(const EntryLookup& entries, std::vector<Action>& actions) {
  list_header(glyph::clock_counter_clockwise, palette().accent, "Ouvertures récentes");
  ImGui::Dummy(ImVec2(0, pt(6) - ImGui::GetStyle().ItemSpacing.y));
  // first() must not be asked for more than the span holds, hence the minimum: 3 recent entries
  // give 3 rows, 20 give 8.
  const std::span<const Entry* const> recents = entries.recents();
  show_list_row(recents.first(std::min<std::size_t>(recents.size(), 8)), "Aucune ouverture pour l'instant.", true, "rec", actions);
}

void show_open_sessions_header() {
  list_header(glyph::stack, palette().ok, "Sessions ouvertes");
}

// One line made of ordinary ImGui items, unlike the hand-painted rows. The session's number is
// pushed as the ID because two sessions may carry the same name.
void show_open_sessions_list(const Session& s, std::vector<Action>& actions) {
  const Palette p = palette();
  ImGui::PushID(static_cast<int>(s.id));
  ImGui::BeginGroup();
  kind_icon(pt(20), static_cast<std::uint8_t>(s.entry_kind));
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(p.accent)));
  // The width is that of the name: with 0 the Selectable would stretch over the rest of the line
  // and push the dot and texts after it out of place.
  const bool link = ImGui::Selectable(s.name.c_str(), false, 0, ImVec2(measure_text(s.name, sized_font(FontFamily::Proportional, 13.5f)).x, 0));
  ImGui::PopStyleColor();
  record_ui_element(s.name, UiKind::Button, last_item_rect());
  if (ctx_clicked(link)) actions.push_back(act::ShowTab{MainView::of_session(s.id)});
  ImGui::SameLine();
  status_dot(session_state_colour(s, p), 3.5f);
  ImGui::SameLine();
  label(s.status_label(), FontFamily::Proportional, 12, p.text_weak);
  ImGui::SameLine();
  label(fmt::format("depuis {}", format_local_time(s.opened)), FontFamily::Proportional, 12, p.text_weak);
  ImGui::EndGroup();
  ImGui::PopID();
}

// Works like show_list_row with a close button in place of the play button. Each session has one,
// whatever its state.
void show_open_session_row(const std::vector<std::unique_ptr<Session>>& sessions, const MainView& main_view,
                           std::vector<Action>& actions) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const auto& sp : sessions) {
    const Session& s = *sp;
    ImGui::PushID(fmt::format("sess{}", s.id).c_str());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImRect bb(pos, ImVec2(pos.x + w, pos.y + pt(46)));
    const float cy = (bb.Min.y + bb.Max.y) / 2;
    ImGui::ItemSize(bb.GetSize());
    const ImRect close(ImVec2(bb.Max.x - pt(16) - pt(12), cy - pt(12)), ImVec2(bb.Max.x - pt(16) + pt(12), cy + pt(12)));
    const bool row_hover = ImGui::IsMouseHoveringRect(bb.Min, bb.Max) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    bool close_clicked = false, close_hovered = false;
    const ImGuiID cid = ImGui::GetID(fmt::format("close_s{}", s.id).c_str());
    // Registered before the row, so that the cross takes the hover and the click where the two
    // overlap.
    if (ImGui::ItemAdd(close, cid)) {
      bool held = false;
      close_clicked = ctx_clicked(ImGui::ButtonBehavior(close, cid, &close_hovered, &held));
      if (close_hovered) ctx_item_tooltip("Fermer la session");
    }
    const ImGuiID rid = ImGui::GetID("row");
    if (ImGui::ItemAdd(bb, rid)) {
      bool hovered = false, held = false;
      const bool clicked = ctx_clicked(ImGui::ButtonBehavior(bb, rid, &hovered, &held));
      // The session on view keeps its accent shade under the mouse; the hover shade is for the
      // others.
      const bool shown = main_view == MainView::of_session(s.id);
      if (shown) {
        dl->AddRectFilled(bb.Min, bb.Max, col(p.accent_soft), pt(6));
      } else if (row_hover) {
        dl->AddRectFilled(bb.Min, bb.Max, col(p.hover), pt(6));
      }
      paint_kind_icon(dl, ImVec2(bb.Min.x + pt(18) - pt(11), cy - pt(11)), ImVec2(bb.Min.x + pt(18) + pt(11), cy + pt(11)),
                      static_cast<std::uint8_t>(s.entry_kind), false);
      paint_text(dl, ImVec2(bb.Min.x + pt(38), bb.Min.y + pt(7)), truncate_with_ellipsis(s.name, 30),
                 sized_font(FontFamily::Semibold, 13.5f), col(p.text));
      // The dot spans 38.5 to 45.5 points from the left edge, so the status text at 50 clears it
      // by 4.5.
      dl->AddCircleFilled(ImVec2(bb.Min.x + pt(42), bb.Min.y + pt(33)), pt(3.5f), col(session_state_colour(s, p)));
      paint_text(dl, ImVec2(bb.Min.x + pt(50), bb.Min.y + pt(26)), truncate_with_ellipsis(s.status_label(), 34),
                 sized_font(FontFamily::Proportional, 11.5f), col(p.text_weak));
      if (row_hover || close_hovered) {
        if (close_hovered) dl->AddRectFilled(close.Min, close.Max, col(p.hover), pt(4));
        paint_text_centred(dl, close.GetCenter(), glyph_text(glyph::x), sized_font(FontFamily::Icons, 10), col(p.text_weak));
      }
      record_ui_element(fmt::format("Session {}", s.name), UiKind::Button, to_rect(bb.Min, bb.Max));
      // Closing is tested first, so a click on the cross does not also bring forward the tab it
      // closes.
      if (close_clicked) {
        actions.push_back(act::CloseTab{MainView::of_session(s.id)});
      } else if (clicked) {
        actions.push_back(act::ShowTab{MainView::of_session(s.id)});
      }
    }
    ImGui::PopID();
  }
}

}  // namespace calv
