#include "app/nav/nav_panel.hpp"

#include <imgui.h>

#include <span>
#include <string>

#include "app/frame/panel_frame.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

namespace {

// One visible row of the tree.
struct TreeRow {
  const Entry* entry;
  int depth;
};

std::vector<TreeRow> visible_rows(const Data& data, const EntryLookup& entries,
                                  const std::set<std::uint64_t>& expanded) {
  // Iterative walk: a damaged file may nest deeply or loop; each entry is listed once.
  struct Level {
    std::span<const std::uint64_t> ids;
    std::size_t next;
    int depth;
  };
  std::vector<TreeRow> rows;
  rows.reserve(data.entries.size());
  std::vector<char> seen(data.entries.size(), 0);
  std::vector<Level> stack{{entries.children(std::nullopt), 0, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.ids.size()) {
      stack.pop_back();
      continue;
    }
    std::uint64_t id = level.ids[level.next++];
    int depth = level.depth;
    const Entry* e = entries.find(data, id);
    if (!e) continue;
    char& was_seen = seen[static_cast<std::size_t>(e - data.entries.data())];
    if (was_seen) continue;
    was_seen = 1;
    rows.push_back({e, depth});
    if (e->kind == EntryKind::Folder && expanded.count(id)) {
      stack.push_back({entries.children(id), 0, depth + 1});
    }
  }
  return rows;
}

}  // namespace

void show_nav_panel(const NavState& nav, const Data& data, const EntryLookup& entries,
                    std::vector<Action>& actions) {
  const Palette p = palette();
  text_colored(p.text_weak, "Connexions");
  ImGui::Separator();
  std::vector<TreeRow> rows = visible_rows(data, entries, nav.expanded);

  const float zoom = zoom_factor();
  const float row_h = ImGui::GetTextLineHeightWithSpacing() + 4 * zoom;
  ImGui::BeginChild("arbre", ImVec2(0, 0), false);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()), row_h);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const TreeRow& row = rows[static_cast<std::size_t>(i)];
      const Entry& e = *row.entry;
      ImGui::PushID(static_cast<int>(i));
      ImVec2 start = ImGui::GetCursorPos();
      bool is_sel = nav.selected == e.id;
      bool pressed = ImGui::Selectable("##row", is_sel, 0, ImVec2(0, row_h - ImGui::GetStyle().ItemSpacing.y));
      std::string label = e.name.empty() ? std::string("(sans nom)") : e.name;
      record_ui_element(label, UiKind::Result, last_item_rect());
      bool clicked = ctx_clicked(pressed);
      ImGui::SetCursorPos(ImVec2(start.x + row.depth * 16 * zoom, start.y + 2 * zoom));
      kind_icon(16 * zoom, static_cast<std::uint8_t>(e.kind));
      ImGui::SameLine(0, 6 * zoom);
      text_colored(p.text, label);
      ImGui::SetCursorPos(ImVec2(start.x, start.y + row_h));
      ImGui::PopID();
      if (clicked) {
        actions.push_back(act::SelectEntry{e.id});
        if (e.kind == EntryKind::Folder) actions.push_back(act::ToggleFolderExpanded{e.id});
      }
    }
  }
  clipper.End();
  ImGui::EndChild();
}

}  // namespace calv
