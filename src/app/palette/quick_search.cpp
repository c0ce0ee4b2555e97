/*
 * Draws the command palette over the whole display for one frame: a dimmed backdrop that catches
 * clicks, and on it a centred box with the query field, the result rows and a line of key hints.
 * show_quick_search opens the windows and places the box; the field edits the caller's query and
 * selection in place, and the rows report a click as an index into the results. Nothing is
 * searched or opened here, the caller acts on the outcome. The box takes the height measured in
 * the previous frame, so a changed list settles one frame later.
 */
#include "app/palette/quick_search.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "theme/look.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

constexpr float kTop = 90, kMaxWidth = 640, kRowHeight = 40, kListMaxHeight = 420;

void show_quick_search_field(const QuickSearchInput& in, float width) {
  const Palette p = palette();
  const ImVec2 row = ImGui::GetCursorScreenPos();
  SizedFont icon = sized_font(FontFamily::Icons, 18);
  SizedFont text = sized_font(FontFamily::Proportional, 16);
  // The field's own height: the text plus 6 points of frame padding above and below. The icon is
  // centred on it.
  const float h = text.px + pt(12);
  paint_text_centred(ImGui::GetWindowDrawList(), ImVec2(row.x + pt(11), row.y + h / 2), glyph_text(glyph::magnifying_glass), icon,
                     col(p.text_weak));
  ImGui::SetCursorScreenPos(ImVec2(row.x + pt(26), row.y));
  ImGui::PushFont(text.font);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pt(6), pt(6)));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, col(Rgba{0, 0, 0, 0}));
  // ImGui reads a negative width as a distance from the right edge, so a very narrow box must
  // still give a positive one.
  ImGui::SetNextItemWidth(std::max(1.0f, width - pt(26)));
  // The query keeps the keyboard; as the palette opens, what is typed at once waits for it.
  if (!ImGui::IsAnyItemActive())
    focus_field_here();
  else if (ImGui::GetActiveID() != ImGui::GetID("##palette_query"))
    ImGui::SetKeyboardFocusHere();
  // ImGui edits the string's own buffer. capacity() leaves out the terminator, hence the + 1
  // below, and the resize callback takes over when the text outgrows it.
  if (in.query.capacity() < 16) in.query.reserve(16);
  const bool changed = ImGui::InputTextWithHint(
      "##palette_query", "Rechercher une connexion, une session, un espace ou une commande…", in.query.data(),
      in.query.capacity() + 1, ImGuiInputTextFlags_CallbackResize, resize_std_string, &in.query);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  ImGui::PopFont();
  register_ui_element(in.registry, "Recherche rapide", to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  // Another query brings another list, where the old row number would point at something
  // unrelated.
  if (changed) in.selection = 0;
}

std::optional<std::size_t> show_quick_search_rows(const QuickSearchInput& in, float width) {
  const Palette p = palette();
  std::optional<std::size_t> clicked;
  // Three results take 120 points; forty would take 1600 and are held to 420, ten and a half rows,
  // with the rest reached by scrolling.
  const float list_h = std::min(pt(kListMaxHeight), pt(kRowHeight) * static_cast<float>(in.results.size()));
  // NoNav keeps ImGui's own keyboard navigation out of the rows, as the arrow keys already move
  // the selection. The height stays above zero because ImGui reads 0 as all the space left.
  ImGui::BeginChild("##palette_rows", ImVec2(width, std::max(list_h, 1.0f)), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav);
  // Rows follow each other without a gap, so the list is exactly as high as its rows.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float row_w = ImGui::GetContentRegionAvail().x;
  const bool released = ctx_pointer_released();
  // Only the rows in view are laid out and drawn; the selected one always is, so that the
  // arrow keys can scroll it into view.
  ImGuiListClipper clipper;
  // The clipper turns the scroll offset into row numbers with this height, so each row must
  // advance the cursor by exactly as much.
  clipper.Begin(static_cast<int>(in.results.size()), pt(kRowHeight));
  if (in.selection < in.results.size())
    clipper.ForceDisplayRangeByIndices(static_cast<int>(in.selection), static_cast<int>(in.selection) + 1);
  while (clipper.Step()) {
    for (std::size_t i = static_cast<std::size_t>(clipper.DisplayStart); i < static_cast<std::size_t>(clipper.DisplayEnd); ++i) {
      const PaletteItem& item = in.results[i];
      // All rows use the label "##row"; the index is what makes their ids differ.
      ImGui::PushID(static_cast<int>(i));
      Response r = clickable_item("##row", ImVec2(row_w, pt(kRowHeight)));
      ImGui::PopID();
      const bool selected = i == in.selection;
      if (selected) dl->AddRectFilled(r.min, r.max, col(p.accent_soft), pt(6));
      else if (r.hovered) dl->AddRectFilled(r.min, r.max, col(p.hover), pt(6));
      // Scrolls only in a frame with an arrow key. Done every frame, it would pull the list back
      // whenever the wheel moved the selected row away.
      if (selected && (in.up || in.down)) ImGui::SetScrollHereY(0.5f);
      const float mid = (r.min.y + r.max.y) / 2;
      // The icon is 22 points wide and centred 20 points in, so it ends at 31, clear of the text
      // at 42.
      const ImVec2 icon_min(r.min.x + pt(20) - pt(11), mid - pt(11));
      if (item.icon_kind != 255) {
        paint_kind_icon(dl, icon_min, ImVec2(icon_min.x + pt(22), icon_min.y + pt(22)), item.icon_kind, false);
      } else {
        paint_text_centred(dl, ImVec2(r.min.x + pt(20), mid), item.glyph, sized_font(FontFamily::Icons, 17),
                           col(p.accent));
      }
      paint_text(dl, ImVec2(r.min.x + pt(42), r.min.y + pt(6)), truncate_with_ellipsis(item.label, 80),
                 sized_font(FontFamily::Proportional, 14.5f), col(p.text));
      SizedFont df = sized_font(FontFamily::Proportional, 12);
      paint_text(dl, ImVec2(r.min.x + pt(42), r.max.y - pt(6) - measure_text(item.detail, df).y), item.detail, df,
                 col(p.text_weak));
      if (selected) {
        SizedFont ef = sized_font(FontFamily::Proportional, 11.5f);
        ImVec2 es = measure_text("Entrée ↵", ef);
        paint_text(dl, ImVec2(r.max.x - pt(12) - es.x, mid - es.y / 2), "Entrée ↵", ef, col(p.text_weak));
      }
      // Reached only for rows the clipper lays out, so a result scrolled out of view is not
      // recorded.
      record_ui_element(item.label, UiKind::Result, r.rect());
      // A release over a hovered row counts even when r.clicked is false.
      if (r.clicked || (r.hovered && released)) clicked = i;
    }
  }
  clipper.End();
  ImGui::PopStyleVar();
  ImGui::EndChild();
  return clicked;
}

}  // namespace

QuickSearchOutcome show_quick_search(const QuickSearchInput& in) {
  QuickSearchOutcome out;
  const Palette p = palette();
  const bool dark = theme_is_dark();
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const char* name = "##palette";
  // The id of a top-level window is the hash of its name, so its state can be asked for before
  // Begin.
  out.topmost = ctx_modal_state(ImHashStr(name)).topmost;

  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(screen);
  // Without padding or border the backdrop reaches the edges of the display. Begin takes these
  // values as it opens the window, so they are popped right after it and do not leak into the box.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(0, 0), screen, IM_COL32(0, 0, 0, dark ? 120 : 60));
  ImGui::SetCursorScreenPos(ImVec2(0, 0));
  // InvisibleButton does not accept a zero size, which the display may report. The box is a child
  // window laid over this button and takes the hover there, so a click inside it does not count as
  // one on the backdrop.
  const bool backdrop = ImGui::InvisibleButton("##backdrop", ImVec2(std::max(screen.x, 1.0f), std::max(screen.y, 1.0f)));
  // A view that holds the keyboard (a terminal shown behind) keeps ImGui's active item; the
  // backdrop is still what the pointer is over.
  out.backdrop_clicked = ctx_clicked(backdrop) ||
                         (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && ctx_pointer_released());

  // The box, as high as its content was last frame.
  ImGuiStorage* mem = ImGui::GetStateStorage();
  // The key and the storage are taken while the outer window is current; inside the box both would
  // be the child's.
  const ImGuiID h_key = ImGui::GetID("##h");
  // At one pixel per point, a display 1000 wide gives a box of 640 starting at 180; one 600 wide
  // gives 520, keeping 40 on each side.
  const float w = std::max(1.0f, std::min(screen.x - pt(80), pt(kMaxWidth)));
  const float h = std::max(pt(60), mem->GetFloat(h_key, pt(120)));
  const ImVec2 box_min(std::floor((screen.x - w) / 2), pt(kTop));
  const ImVec2 box_max(box_min.x + w, box_min.y + h);
  paint_shadow(dl, box_min, box_max, 12, Shadow{0, 14, 40, 0, Rgba{0, 0, 0, 150}});
  ImGui::SetCursorScreenPos(box_min);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, col(p.surface));
  ImGui::PushStyleColor(ImGuiCol_Border, col(p.border));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, pt(12));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, pt(1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(10), pt(10)));
  ImGui::BeginChild("##box", ImVec2(w, h), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  // Takes off the box's padding of 10 points on both sides.
  const float inner_w = w - pt(20);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Grouped so that, after EndGroup, the last item's rectangle covers all the content and gives
  // its bottom edge.
  ImGui::BeginGroup();
  show_quick_search_field(in, inner_w);
  ImGui::Dummy(ImVec2(1, pt(4)));
  const float sep_y = ImGui::GetCursorScreenPos().y;
  // The box has its own draw list by now; dl belongs to the window behind it.
  ImGui::GetWindowDrawList()->AddLine(ImVec2(start.x, sep_y), ImVec2(start.x + inner_w, sep_y), col(p.border), pt(1));
  ImGui::Dummy(ImVec2(1, pt(6)));
  if (in.results.empty()) {
    ImGui::Dummy(ImVec2(1, pt(10)));
    label("Aucun résultat", FontFamily::Proportional, 14, p.text_weak);
    ImGui::Dummy(ImVec2(1, pt(10)));
  } else {
    out.clicked = show_quick_search_rows(in, inner_w);
  }
  ImGui::Dummy(ImVec2(1, pt(4)));
  label("↑ ↓ pour choisir · Entrée pour ouvrir · Échap pour fermer", FontFamily::Proportional, 11.5f, p.text_weak);
  ImGui::EndGroup();
  // From the top of the box to the end of the content, plus the bottom padding.
  const float content_h = ImGui::GetItemRectMax().y - box_min.y + pt(10);
  ImGui::EndChild();
  // Asks for another frame to show the box at its new height. The half-pixel tolerance keeps
  // rounding from causing endless repaints.
  if (std::abs(content_h - h) > 0.5f) request_ui_repaint();
  mem->SetFloat(h_key, content_h);
  ImGui::End();
  return out;
}

}  // namespace calv
