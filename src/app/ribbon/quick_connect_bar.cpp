/*
 * Draws the quick-connect button and its framed row, and holds the table of connection kinds
 * behind them. That table feeds the public span, the combo's menu and the closed selector's text,
 * so a new row reaches all three. The address and the kind belong to the caller and are edited in
 * place through references; the return value only says that a connection was asked for.
 */
#include "app/ribbon/quick_connect_bar.hpp"

#include <imgui.h>

#include <array>
#include <span>

#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

constexpr std::array<QuickKindOption, 7> kOptions{{
    {EntryKind::Rdp, "Bureau à distance (RDP)", "RDP"},
    {EntryKind::Ssh, "Terminal SSH", "SSH"},
    {EntryKind::Vnc, "VNC", "VNC"},
    {EntryKind::Telnet, "Telnet", "Telnet"},
    {EntryKind::Web, "Navigateur web", "Web"},
    {EntryKind::PowerShell, "PowerShell distant", "PS"},
    {EntryKind::RustDesk, "Assistance RustDesk", "RustDesk"},
}};

constexpr float kSelectorWidth = 70, kFieldWidth = 285, kBarHeight = 28;

}  // namespace

std::span<const QuickKindOption> quick_kind_options() { return kOptions; }

std::string_view quick_kind_short_label(EntryKind kind) {
  for (const QuickKindOption& o : kOptions)
    if (o.kind == kind) return o.short_label;
  return "Web";
}

std::string_view quick_connect_hint(EntryKind kind) {
  return kind == EntryKind::RustDesk ? "ID RustDesk : 123 456 789" : "Connexion rapide : utilisateur@hôte:port";
}

bool show_quick_connect_strip(std::string& input, EntryKind& kind, std::vector<UiElement>& registry) {
  const Palette p = palette();
  // The button first: the row runs from right to left.
  Response connect = primary_button("Connecter");

  // The bar takes one place in the row; its own controls run left to right inside it.
  const ImGuiStyle& style = ImGui::GetStyle();
  // The width is the sum of both controls, the item spacing between them and 8 points of padding
  // at each end, so the frame follows a change to either constant.
  const ImVec2 size(pt(8) + pt(kSelectorWidth) + style.ItemSpacing.x + pt(kFieldWidth) + pt(8), pt(kBarHeight));
  const ImVec2 at = place_item(size);
  // Claims the whole bar as a single item of the layout; the controls are then put over it at
  // absolute positions.
  ImGui::Dummy(size);
  const ImVec2 end(at.x + size.x, at.y + size.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Rgba fill = theme_is_dark() ? Rgba{0x14, 0x17, 0x1c, 255} : Rgba{255, 255, 255, 255};
  dl->AddRectFilled(at, end, col(fill), pt(6));
  dl->AddRect(at, end, col(p.border), pt(6), 0, pt(1));

  // Three points of margin above and below leave 22 of the 28. The padding is half of what the
  // font leaves: at one pixel per point, a 14-pixel font gets 4.
  const float inner_h = size.y - pt(6);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(pt(4), std::max(0.0f, (inner_h - ImGui::GetFontSize()) / 2)));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, col(fill));
  ImGui::SetCursorScreenPos(ImVec2(at.x + pt(8), at.y + pt(3)));
  ImGui::SetNextItemWidth(pt(kSelectorWidth));
  const std::string closed(quick_kind_short_label(kind));
  if (ImGui::BeginCombo("##quick_kind", closed.c_str())) {
    for (const QuickKindOption& o : kOptions) {
      const std::string item(o.menu_item);
      if (ImGui::Selectable(item.c_str(), o.kind == kind)) kind = o.kind;
      record_ui_element(item, UiKind::Menu, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    }
    ImGui::EndCombo();
  }
  record_ui_element(closed, UiKind::Choice, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(pt(kFieldWidth));
  const std::string hint(quick_connect_hint(kind));
  // The field writes straight into the string's buffer; when the text outgrows it, ImGui calls
  // resize_std_string with the string as user data.
  if (input.capacity() < 16) input.reserve(16);
  ImGui::InputTextWithHint("##quick_input", hint.c_str(), input.data(), input.capacity() + 1,
                           ImGuiInputTextFlags_CallbackResize, resize_std_string, &input);
  // The Enter that submits the field is the field's: the entry selected in the tree stays shut.
  const bool submitted_by_enter = ImGui::IsItemDeactivated() && ctx_take_enter();
  register_ui_element(registry, "Connexion rapide", to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  return connect.clicked || submitted_by_enter;
}

}  // namespace calv
