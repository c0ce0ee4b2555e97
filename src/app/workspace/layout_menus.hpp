// The mosaic menu (the five presets with their thumbnails, equalise and leave) and the
// workspaces menu (open, delete, save under a name). They only push Actions.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/action.hpp"
#include "model/workspace.hpp"
#include "shell/frame_input.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// The button a menu hangs under: its rectangle (ImGui units) and whether it was clicked.
struct MenuButton {
  Rect rect;
  bool clicked = false;
};

// Toggles the mosaic menu `id` on a click of the button and draws it while open; it closes
// on any click.
void attach_layout_menu(const MenuButton& button, const char* id, bool mosaic_on, std::vector<Action>& actions);
void show_mosaic_menu(bool mosaic_on, std::vector<Action>& actions);
// One preset row; whether it was clicked.
bool show_layout_preview(LayoutPreset preset);

// (name, number of tabs) of each saved workspace.
using WorkspaceRows = std::vector<std::pair<std::string, std::size_t>>;
WorkspaceRows workspace_rows(const std::vector<Workspace>& workspaces);
// Toggles `workspaces_menu` on a click of the button; it closes only on a click outside it.
void show_workspaces_menu(const MenuButton& button, const WorkspaceRows& rows, std::string& name, bool can_save,
                          std::vector<Action>& actions);
void show_workspaces_menu_body(const WorkspaceRows& rows, std::string& name, bool can_save,
                               std::vector<Action>& actions);

}  // namespace calv
