/*
 * Turns the entries into a flat list of visible rows, draws the ones in view and translates
 * pointer input on them into actions. A cache calls the tree walk or the search only when its
 * inputs changed, and the clipper then picks the rows to draw. Cached rows and results point into
 * the data's entry list, so they have to be fetched again through the cache in each frame before
 * use. A drag lives in ImGui's payload as an entry id: the row where it starts sets it, and the
 * row under the pointer reads it and reports the drop.
 */
#include "app/nav/tree_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "app/menus/entry_menus.hpp"
#include "app/nav/nav_panel.hpp"
#include "model/text_case.hpp"
#include "model/tree_ops.hpp"
#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_elements.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

// Compared field by field, false sorts before true: numbered entries come before those with order
// 0, and at equal order folders come before the rest, then the lower-cased name decides. Order 2
// gives (false, 2, ...), ahead of order 0 with (true, 0, ...). The position separates siblings
// that are equal in everything else.
TreeSiblingKey tree_sibling_key(const Entry& entry, std::size_t position) {
  return TreeSiblingKey{entry.order == 0, entry.order, entry.kind != EntryKind::Folder,
                        to_lower_full(entry.name), position};
}

// `t` runs from 0 at the row's top to 1 at its bottom. A folder takes the drop into itself over
// its middle half, bounds included: 0.2 gives Before, 0.25 Into and 0.8 After. Other entries split
// at the middle, with 0.5 itself giving After.
Placement drop_place(bool folder, float t) {
  if (folder && t >= 0.25f && t <= 0.75f) return Placement::Into;
  return t < 0.5f ? Placement::Before : Placement::After;
}

std::optional<std::uint64_t> dragged_entry() {
  const ImGuiPayload* p = ImGui::GetDragDropPayload();
  if (!p || !p->IsDataType(kEntryDragPayload) || p->DataSize != sizeof(std::uint64_t)) return std::nullopt;
  // Copied bytewise, because the payload is a raw buffer with no promise of alignment for a 64-bit
  // value.
  std::uint64_t id = 0;
  std::memcpy(&id, p->Data, sizeof id);
  return id;
}

void clear_entry_drag() {
  // A drag carrying some other payload type is left running.
  if (dragged_entry()) ImGui::ClearDragDrop();
}

const std::vector<TreeRow>& TreeRowsCache::get(const Data& data, const EntryLookup& entries,
                                               const std::set<std::uint64_t>& expanded) {
  const Entry* first = data.entries.empty() ? nullptr : data.entries.data();
  // The rows hold pointers into `data.entries`, so a new storage address or length forces a walk
  // even when the generation is the same. The returned reference keeps its contents only until a
  // later call rebuilds them.
  if (!valid_ || generation_ != entries.generation() || first_ != first || count_ != data.entries.size() ||
      expanded_ != expanded) {
    rows_ = visible_tree_rows(data, entries, expanded);
    generation_ = entries.generation();
    first_ = first;
    count_ = data.entries.size();
    expanded_ = expanded;
    valid_ = true;
  }
  return rows_;
}

const std::vector<const Entry*>& TreeSearchCache::get(const Data& data, const EntryLookup& entries,
                                                      std::string_view query) {
  const Entry* first = data.entries.empty() ? nullptr : data.entries.data();
  if (!valid_ || query_ != query || version_ != entries.version() || first_ != first ||
      count_ != data.entries.size()) {
    results_ = tree_search_results(data, query);
    // The cache keeps its own copy, since the view's text may change or go away before the next
    // frame.
    query_.assign(query);
    version_ = entries.version();
    first_ = first;
    count_ = data.entries.size();
    valid_ = true;
  }
  return results_;
}

// Walks depth first with an explicit stack, one level per open folder, so a folder's rows come
// directly after it. With A open and holding B and C, followed by a root entry D, the rows are A,
// B, C, D at depths 0, 1, 1, 0.
std::vector<TreeRow> visible_tree_rows(const Data& data, const EntryLookup& entries,
                                       const std::set<std::uint64_t>& expanded) {
  struct Level {
    std::span<const std::uint64_t> ids;
    std::size_t next;
    int depth;
  };
  std::vector<TreeRow> rows;
  std::vector<char> seen(data.entries.size(), 0);
  std::vector<Level> stack{{entries.children(std::nullopt), 0, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.ids.size()) {
      stack.pop_back();
      continue;
    }
    // The position advances and the depth is copied before anything is pushed: a push may
    // reallocate the stack and leave `level` dangling.
    const std::uint64_t id = level.ids[level.next++];
    const int depth = level.depth;
    const Entry* e = entries.find(data, id);
    if (!e) continue;
    // The flag's index is the entry's offset in the list, so `find` has to return a pointer into
    // `data.entries`. An entry reached a second time is skipped together with its subtree.
    char& was_seen = seen[static_cast<std::size_t>(e - data.entries.data())];
    if (was_seen) continue;
    was_seen = 1;
    std::span<const std::uint64_t> kids;
    if (e->kind == EntryKind::Folder) kids = entries.children(id);
    // A closed folder also reports its child count, which the row shows as a number.
    rows.push_back({e, depth, kids.size()});
    if (e->kind == EntryKind::Folder && depth < kMaxTreeDepth && expanded.count(id)) {
      stack.push_back({kids, 0, depth + 1});
    }
  }
  return rows;
}

void show_connection_tree(const TreeRowContext& ctx, const std::vector<TreeRow>& rows,
                          std::vector<Action>& actions) {
  // Has to equal what one row adds to the layout, its height plus the item spacing, or the clipper
  // would compute the wrong rows and scroll length.
  const float step = pt(kTreeRowHeight) + ImGui::GetStyle().ItemSpacing.y;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()), step);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const TreeRow& r = rows[static_cast<std::size_t>(i)];
      show_tree_row(ctx, *r.entry, r.depth, false, r.children, actions);
    }
  }
  clipper.End();
}

namespace {

Rgba reach_colour(const Reachability& r, const Palette& p) {
  switch (r.state) {
    case Reachability::State::Testing: return p.warn;
    case Reachability::State::Reachable: return p.ok;
    case Reachability::State::Unreachable: return p.danger;
  }
  return p.warn;
}

// The second line of a flat row: the folder path, and the target when there is one.
std::string flat_second_line(const Data& data, const EntryLookup& entries, const Entry& e) {
  std::string path = entries.path_label(data, e.id);
  std::string target = target_label(e);
  if (target.empty()) return path;
  return fmt::format("{} · {}", path, target);
}

}  // namespace

// Handles input before painting, as the drop indicator and hover state affect what is drawn. The
// ids pushed at the start stay in force to the end, so every way out has to pop all three.
void show_tree_row(const TreeRowContext& ctx, const Entry& e, int depth, bool flat,
                   std::size_t child_count, std::vector<Action>& actions) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool folder = e.kind == EntryKind::Folder;
  const bool open = folder && ctx.expanded.count(e.id) > 0;

  // ImGui takes an int here, so the 64-bit id is pushed in two parts: 5 gives 5 and 0, while 2^31
  // + 5 gives 5 and 1.
  ImGui::PushID(static_cast<int>(e.id & 0x7fffffff));
  ImGui::PushID(static_cast<int>(e.id >> 31));
  // Keeps the widget ids apart when the same entry is drawn both in the tree and in a flat list.
  ImGui::PushID(flat ? "flat" : "tree");

  // 1. The row.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float h = pt(flat ? kFlatRowHeight : kTreeRowHeight);
  const ImRect bb(pos, ImVec2(pos.x + w, pos.y + h));
  const float cy = (bb.Min.y + bb.Max.y) / 2;
  // Each level indents by 16 points, so a tree row at depth 2 starts 6 + 32 = 38 points from the
  // left.
  const float x0 = bb.Min.x + pt(6) + (flat ? 0 : pt(16) * static_cast<float>(depth));
  ImGui::ItemSize(bb.GetSize());

  // The expand arrow is its own click target; it comes first so that it wins the hover.
  bool arrow_pressed = false;
  ImRect arrow_bb(ImVec2(x0 + pt(7) - pt(8), cy - pt(8)), ImVec2(x0 + pt(7) + pt(8), cy + pt(8)));
  if (!flat && folder) {
    const ImGuiID arrow_id = ImGui::GetID(fmt::format("arrow{}", e.id).c_str());
    if (ImGui::ItemAdd(arrow_bb, arrow_id)) {
      bool ah = false, aheld = false;
      arrow_pressed = ctx_clicked(ImGui::ButtonBehavior(arrow_bb, arrow_id, &ah, &aheld));
    }
  }

  const ImGuiID row_id = ImGui::GetID("row");
  // False when the row is clipped; nothing is painted and no input is taken.
  if (!ImGui::ItemAdd(bb, row_id)) {
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    return;
  }
  bool hovered = false, held = false;
  const bool toolkit_clicked = ImGui::ButtonBehavior(bb, row_id, &hovered, &held);
  // `hovered` is false while another item is active, as the dragged row is during a drag, and when
  // the arrow has taken the hover. The plain rectangle test still finds the row under the pointer.
  const bool pointer_over = ImGui::IsMouseHoveringRect(bb.Min, bb.Max);
  const bool right_released = pointer_over && ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
                              ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const bool left_click = ctx_clicked(toolkit_clicked);
  const bool double_click = pointer_over && ctx_double_clicked() &&
                            ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);

  // 2. Drag source.
  if (!flat && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
    // ImGui copies the id into its own buffer, so the drag does not depend on the entry's address.
    ImGui::SetDragDropPayload(kEntryDragPayload, &e.id, sizeof e.id);
    ImGui::EndDragDropSource();
  }

  // 3. Drop target. Its indicator is painted over the row once the row is drawn.
  std::optional<Placement> indicator;
  std::optional<std::uint64_t> dragged = flat ? std::nullopt : dragged_entry();
  if (dragged && *dragged != e.id && pointer_over) {
    // In a row 24 pixels high, a pointer 6 pixels below the top gives 0.25: into a folder, but
    // before any other entry.
    const float t = ImGui::IsMousePosValid() ? (ImGui::GetIO().MousePos.y - bb.Min.y) / h : 0.5f;
    indicator = drop_place(folder, t);
    bool released = false;
    for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) released = released || ImGui::IsMouseReleased(b);
    if (released) {
      // Cleared at once, so that the rows drawn after this one no longer see a drag to accept.
      ImGui::ClearDragDrop();
      actions.push_back(act::MoveEntry{e.id, *dragged, *indicator});
    }
  }

  // 4. Background.
  const bool selected = ctx.selected == e.id && ctx.main_view.kind == MainView::Kind::Home;
  if (selected) {
    dl->AddRectFilled(bb.Min, bb.Max, col(p.accent_soft), pt(5));
    dl->AddRectFilled(ImVec2(bb.Min.x, bb.Min.y + pt(5)), ImVec2(bb.Min.x + pt(3), bb.Max.y - pt(5)), col(p.accent), pt(2));
  } else if (pointer_over && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
    dl->AddRectFilled(bb.Min, bb.Max, col(p.hover), pt(5));
  }

  // 5. Expand arrow.
  if (!flat && folder) {
    SizedFont icons = sized_font(FontFamily::Icons, 9);
    paint_text_centred(dl, ImVec2(x0 + pt(7), cy), glyph_text(open ? glyph::caret_down : glyph::caret_right), icons, col(p.text_weak));
  }

  // 6. Kind icon.
  const float icon = pt(flat ? 22 : 18);
  const float icon_left = flat ? x0 : x0 + pt(16);
  paint_kind_icon(dl, ImVec2(icon_left, cy - icon / 2), ImVec2(icon_left + icon, cy + icon / 2),
                  static_cast<std::uint8_t>(e.kind), open);

  // 7. Right-hand marks.
  float xr = bb.Max.x - pt(6);
  // Each mark that is drawn moves `xr` to the left, so a missing one leaves no gap and the final
  // value bounds the space for the name.
  if (auto it = ctx.reachability.find(e.id); it != ctx.reachability.end()) {
    dl->AddCircleFilled(ImVec2(xr - pt(4), cy), pt(4), col(reach_colour(it->second, p)));
    xr -= pt(14);
  }
  if (e.favorite) {
    // The star is a text character, which the small text faces do not carry: drawn at 11
    // points from the body face.
    SizedFont star = sized_font(FontFamily::Proportional, 15);
    star.px = pt(11);
    paint_text_centred(dl, ImVec2(xr - pt(6), cy), "★", star, col(p.warn));
    xr -= pt(16);
  }
  if (!flat && folder) {
    SizedFont f = sized_font(FontFamily::Proportional, 11);
    std::string n = std::to_string(child_count);
    const float tw = measure_text(n, f).x;
    // ImGui limits the oversized corner radius to what the box allows, which gives a pill shape.
    dl->AddRectFilled(ImVec2(xr - tw - pt(10), cy - pt(8)), ImVec2(xr, cy + pt(8)), col(p.border), pt(255));
    paint_text(dl, ImVec2(xr - tw - pt(5), cy - pt(7)), n, f, col(p.text_weak));
    xr = xr - tw - pt(16);
  }

  // 8. Texts.
  const float tx = icon_left + icon + pt(8);
  // Estimates 7.2 points per character: 200 free points give 27. The minimum of 20 points still
  // leaves 2 in a very narrow row. The flat second line gets 4 more, as its font is smaller.
  const auto budget = static_cast<std::size_t>(std::floor(std::max((xr - tx) / pt(1), 20.0f) / 7.2f));
  SizedFont name_font = sized_font(folder ? FontFamily::Semibold : FontFamily::Proportional, 13.5f);
  std::string name = truncate_with_ellipsis(e.name, budget);
  if (flat) {
    paint_text(dl, ImVec2(tx, bb.Min.y + pt(4)), name, name_font, col(p.text));
    paint_text(dl, ImVec2(tx, bb.Min.y + pt(22)), truncate_with_ellipsis(flat_second_line(ctx.data, ctx.entries, e), budget + 4),
               sized_font(FontFamily::Proportional, 11.5f), col(p.text_weak));
  } else {
    paint_text_left_centred(dl, ImVec2(tx, cy), name, name_font, col(p.text));
  }

  if (indicator == Placement::Into) {
    dl->AddRect(bb.Min, bb.Max, col(p.accent), pt(5), 0, pt(1.5f));
  } else if (indicator) {
    const float y = *indicator == Placement::Before ? bb.Min.y : bb.Max.y;
    // The line starts at the row's own indent, which shows the level that the dropped entry would
    // join.
    const float lx = bb.Min.x + pt(6) + pt(16) * static_cast<float>(depth);
    dl->AddLine(ImVec2(lx, y), ImVec2(bb.Max.x - pt(6), y), col(p.accent), pt(2));
    dl->AddCircleFilled(ImVec2(lx, y), pt(3.5f), col(p.accent));
  }

  // 9. For the AI, under the full name.
  record_ui_element(e.name, UiKind::Button, to_rect(bb.Min, bb.Max));

  // 10. Hover text.
  if (!flat && !folder && e.kind != EntryKind::Credential && !dragged_entry()) {
    const std::string target = target_label(e);
    if (!target.empty() && pointer_over && !arrow_bb.Contains(ImGui::GetIO().MousePos)) ctx_item_tooltip(target);
  }

  // 11. Clicks.
  if (arrow_pressed) {
    // A press on the arrow only opens or closes the folder, without also selecting the row.
    actions.push_back(act::ToggleFolderExpanded{e.id});
  } else {
    // When both clicks are seen in one frame, the selection is appended ahead of the toggle or
    // opening.
    if (left_click) actions.push_back(act::SelectEntry{e.id});
    if (double_click) {
      if (folder) {
        actions.push_back(act::ToggleFolderExpanded{e.id});
      } else if (e.kind != EntryKind::Credential) {
        actions.push_back(act::OpenEntry{e.id});
      }
    }
  }
  // The popup's name is hashed with the ids pushed above, so each row has its own menu, and
  // opening and drawing have to happen under the same ids.
  if (right_released) ImGui::OpenPopup("menu_entree");
  // Pushed before BeginPopup, which draws the background, and popped whether or not the menu is
  // open.
  ImGui::PushStyleColor(ImGuiCol_PopupBg, v4(p.surface));
  if (ImGui::BeginPopup("menu_entree")) {
    show_tree_context_menu(actions, e, ctx.data, flat);
    ImGui::EndPopup();
  }
  ImGui::PopStyleColor();

  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace calv
