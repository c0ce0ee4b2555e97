#include "app/central/central_area.hpp"

#include <imgui.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/frame/panel_frame.hpp"
#include "model/tree_ops.hpp"
#include "theme/fonts.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"

namespace calv {

void show_central_area(const NavState& nav, const Data& data, const EntryLookup& entries,
                       std::vector<Action>& /*actions*/) {
  const Palette p = palette();
  const float zoom = zoom_factor();
  ImGui::SetCursorPos(ImVec2(28 * zoom, 24 * zoom));
  ImGui::BeginGroup();
  ImGui::PushFont(semibold_font(22).font);
  const Entry* sel = nav.selected ? entries.find(data, *nav.selected) : nullptr;
  text_colored(p.text, sel ? std::string_view(sel->name) : std::string_view("Tableau de bord"));
  ImGui::PopFont();
  if (sel) {
    std::string target = target_label(*sel);
    if (!target.empty()) text_colored(p.text_weak, target);
  } else {
    text_colored(p.text_weak, fmt::format("{} entrées", data.entries.size()));
  }
  ImGui::EndGroup();
}

}  // namespace calv
