/*
 * Draws the main pane for the current frame and turns clicks into entries of the `actions` vector,
 * while the data itself is read through const references. `show_central_area` paints the strip
 * behind the tabs if asked, then picks a page from `nav.main_view`. The home page passes through
 * `show_dashboard`, which chooses a folder page, an entry card or the overview according to the
 * selection. The log page keeps its title fixed above a scrolling child that lays out the visible
 * rows. The text and count helpers outside the anonymous namespace take plain data and draw
 * nothing.
 */
#include "app/central/central_area.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "app/central/entry_card.hpp"
#include "app/frame/panel_frame.hpp"
#include "app/nav/entry_lists.hpp"
#include "model/helpers.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// A child region with inner margins.
void begin_margins(const char* id, float left, float right, float top, float bottom, bool scroll) {
  // WindowPadding holds one horizontal and one vertical value, so `left` and `top` set the margins
  // of both sides. BeginChild reads the style when it runs; popping it right after keeps the
  // margins from spreading to children opened inside.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(left), pt(top)));
  // A child without a border ignores WindowPadding unless AlwaysUseWindowPadding is set. The
  // caller owes one EndChild for each call, whatever BeginChild returned.
  ImGui::BeginChild(id, ImVec2(0, 0), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | (scroll ? 0 : ImGuiWindowFlags_NoScrollbar));
  ImGui::PopStyleVar();
  (void)right;
  (void)bottom;
}

}  // namespace

std::string overview_counts_line(const EntryLookup& entries, const std::vector<std::unique_ptr<Session>>& sessions) {
  return fmt::format("{} entrées · {} session(s) ouverte(s) · sélectionnez une entrée pour afficher sa fiche",
                     entries.connection_count(), live_session_count(sessions));
}

std::vector<std::pair<EntryKind, std::size_t>> kind_tile_counts(const EntryLookup& entries) {
  std::vector<std::pair<EntryKind, std::size_t>> out;
  // Starts at 1, so the kind with value 0 gets no tile even if entries have it. Kinds without
  // entries are left out, and the rest keep the order of the enum.
  for (int k = 1; k < kEntryKindCount; ++k)
    if (std::size_t n = entries.kind_count(static_cast<EntryKind>(k)); n > 0) out.emplace_back(static_cast<EntryKind>(k), n);
  return out;
}

namespace {

void show_kind_tiles(const EntryLookup& entries) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 tile(pt(196), pt(72));
  TileFlow flow(tile, pt(12));
  for (const auto& [kind, n] : kind_tile_counts(entries)) {
    const ImVec2 a = flow.next(), b(a.x + tile.x, a.y + tile.y);
    dl->AddRectFilled(a, b, col(p.card), pt(10));
    dl->AddRect(a, b, col(p.border), pt(10), 0, pt(1));
    // The 36-point icon is centred 32 points from the tile's left edge, so it covers 14 to 50 and
    // leaves 12 points before the text at 62.
    const ImVec2 c(a.x + pt(32), (a.y + b.y) / 2);
    paint_kind_icon(dl, ImVec2(c.x - pt(18), c.y - pt(18)), ImVec2(c.x + pt(18), c.y + pt(18)), static_cast<std::uint8_t>(kind),
                    false);
    paint_text(dl, ImVec2(a.x + pt(62), a.y + pt(12)), std::to_string(n), sized_font(FontFamily::Semibold, 22), col(p.text));
    paint_text(dl, ImVec2(a.x + pt(62), a.y + pt(44)), truncate_with_ellipsis(kind_label(kind), 22),
               sized_font(FontFamily::Proportional, 12), col(p.text_weak));
  }
  flow.finish();
}

void show_overview(const CentralView& view, std::vector<Action>& actions) {
  const Palette p = palette();
  label("Tableau de bord", FontFamily::Semibold, 26, p.text);
  label(overview_counts_line(view.entries, view.sessions), FontFamily::Proportional, 13.5f, p.text_weak, true);
  vspace(18);
  show_kind_tiles(view.entries);
  vspace(14);
  {
    const float gap = pt(12);
    // With 812 points available, each card gets (812 - 12) / 2 = 400. The floor of 100 keeps the
    // width positive in a very narrow window.
    const float w = std::max((ImGui::GetContentRegionAvail().x - gap) / 2, pt(100));
    const ImVec2 start = ImGui::GetCursorScreenPos();
    card_frame("favoris", w, [&] { show_favorites_list(view.entries, actions); });
    // `card_frame` ends with an item covering the whole card, so the item rectangle read here is
    // the left card's. It must be read before the right card replaces it.
    const float bottom_l = ImGui::GetItemRectMax().y;
    ImGui::SetCursorScreenPos(ImVec2(start.x + w + gap, start.y));
    card_frame("recents", w, [&] { show_recents_list(view.entries, actions); });
    // The next content starts under the taller of the two cards. The empty Dummy that follows
    // makes ImGui count the moved cursor in the window's content size.
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(bottom_l, ImGui::GetItemRectMax().y) + ImGui::GetStyle().ItemSpacing.y));
    ImGui::Dummy(ImVec2(0, 0));
  }
  if (!view.sessions.empty()) {
    vspace(14);
    card_frame("sessions", ImGui::GetContentRegionAvail().x, [&] {
      show_open_sessions_header();
      vspace(6);
      for (const auto& s : view.sessions) show_open_sessions_list(*s, actions);
    });
  }
}

void show_dashboard(const NavState& nav, const CentralView& view, std::vector<Action>& actions) {
  // An id that is no longer found gives null, exactly like no selection, and the overview is
  // shown.
  const Entry* sel = nav.selected ? view.entries.find(view.data, *nav.selected) : nullptr;
  CardContext ctx{view.data, view.entries, view.reachability, nav.password_revealed};
  if (sel && sel->kind == EntryKind::Folder) {
    show_folder_page(ctx, *sel, actions);
  } else if (sel) {
    show_entry_card(ctx, *sel, actions);
  } else {
    show_overview(view, actions);
  }
}

void show_log_line(const LogLine& line, float row_h) {
  const Palette p = palette();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  SizedFont mono = sized_font(FontFamily::Monospace, 13);
  SizedFont body = sized_font(FontFamily::Proportional, 13.5f);
  const float cy = start.y + row_h / 2;
  const std::string time = format_local_time(line.time);
  paint_text_left_centred(dl, ImVec2(start.x, cy), time, mono, col(p.text_weak));
  // The text column starts 150 points in, so rows line up; a time measuring 160 points would push
  // its own row to 168 instead of being overlapped.
  float x = start.x + std::max(pt(150), measure_text(time, mono).x + pt(8));
  if (line.ai) {
    SizedFont strong = sized_font(FontFamily::Semibold, 13.5f);
    const float w = measure_text("IA", strong).x;
    paint_text_left_centred(dl, ImVec2(x, cy), "IA", strong, col(p.magenta));
    // Text painted through the draw list is not an ImGui item. This Dummy over "IA" gives the
    // tooltip something to be hovered.
    ImGui::SetCursorScreenPos(ImVec2(x, start.y));
    ImGui::Dummy(ImVec2(w, row_h));
    ctx_item_tooltip("Action de l'IA (pilotage)");
    x += w + pt(8);
  }
  paint_text_left_centred(dl, ImVec2(x, cy), line.text, body, col(p.text));
  // Goes back to the row's origin, since the "IA" item may have moved the cursor, and submits one
  // item of exactly `row_h` for the whole row.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, row_h));
}

}  // namespace

std::string log_summary_line(const Data& data) {
  return fmt::format("{} événement(s), les plus récents en premier · conservés {} jours", data.log.size(),
                     data.settings.log_keep_days);
}

void show_activity_log(const Data& data) {
  const Palette p = palette();
  label("Journal d'activité", FontFamily::Semibold, 22, p.text);
  label(log_summary_line(data), FontFamily::Proportional, 13.5f, p.text_weak, true);
  vspace(8);
}

void show_log_rows(const Data& data) {
  const float row_h = pt(26);
  // The clipper places rows at multiples of `row_h`. Any vertical spacing between items would make
  // the real rows drift away from those positions.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(data.log.size()), row_h);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      ImGui::PushID(i);
      show_log_line(data.log[data.log.size() - 1 - static_cast<std::size_t>(i)], row_h);
      ImGui::PopID();
    }
  }
  clipper.End();
  ImGui::PopStyleVar();
}

void show_central_area(const NavState& nav, const CentralView& view, std::vector<Action>& actions) {
  const Palette p = palette();
  if (view.show_tabs) {
    // The strip of tabs; the tab bar itself is drawn by the session tab work inside it.
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, ImVec2(a.x + w, a.y + pt(38)), col(p.bg));
    // The line is 1 point thick and centred half a point above the strip's bottom edge, which
    // keeps it inside the 38 points.
    dl->AddLine(ImVec2(a.x, a.y + pt(38) - pt(0.5f)), ImVec2(a.x + w, a.y + pt(38) - pt(0.5f)), col(p.border), pt(1));
    ImGui::Dummy(ImVec2(w, pt(38)));
    // The Dummy also added the item spacing; setting the cursor again makes the page start flush
    // under the strip.
    ImGui::SetCursorScreenPos(ImVec2(a.x, a.y + pt(38)));
  }
  switch (nav.main_view.kind) {
    case MainView::Kind::Home:
      begin_margins("accueil", 28, 28, 22, 22, true);
      show_dashboard(nav, view, actions);
      vspace(22);
      ImGui::EndChild();
      break;
    case MainView::Kind::Log:
      begin_margins("journal", 28, 28, 22, 0, false);
      show_activity_log(view.data);
      // A second child holds the rows, so they scroll while the title and summary stay in place.
      // Both children need their EndChild, the inner one first.
      ImGui::BeginChild("lignes", ImVec2(0, 0), false);
      show_log_rows(view.data);
      ImGui::EndChild();
      ImGui::EndChild();
      break;
    case MainView::Kind::Session:
      // A shown session is drawn by the pane area (workspace/session_pane.cpp) instead.
      break;
  }
}

}  // namespace calv
