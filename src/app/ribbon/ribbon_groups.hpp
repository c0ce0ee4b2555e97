// The command groups of the ribbon's tabs as a table: for the current state, each tile's
// group, label, icon, tooltip, second name for the AI, whether it is enabled and what it does.
// The drawing walks the table; tests read it to check the enable rules and the labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "app/ribbon/ribbon.hpp"

namespace calv {

// The tiles that open a popup of their own instead of giving a command.
enum class RibbonPopup : std::uint8_t { None, NewEntry, Mosaic, Workspaces, Bars, Import };

struct RibbonTile {
  std::string_view group;
  std::string label;
  std::string glyph;      // an icon-font character, or "★" drawn as text
  std::string tooltip;  // empty: none
  std::optional<std::string> registered_as;  // the second name for the AI
  bool enabled = true;
  std::optional<Command> command;  // the command a click gives (the table's glyph and action)
  RibbonPopup popup = RibbonPopup::None;
};

// The tiles of `tab` (0..3) in drawing order.
std::vector<RibbonTile> ribbon_tiles(std::uint8_t tab, const RibbonView& view);

// The titles of the groups of `tab`, left to right.
std::vector<std::string_view> ribbon_group_titles(std::uint8_t tab);

// Draws the groups of the current tab (the row's content) and hands their clicks over as
// actions. Returns the right edge of the row's content.
float show_ribbon_tab(const RibbonInput& in, std::vector<Action>& actions);

}  // namespace calv
