// The command groups of the ribbon's tabs as a table: for the current state, each tile's
// group, label, icon, tooltip, second name for the AI, whether it is enabled and what it does.
// The drawing walks the table; tests read it to check the enable rules and the labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ribbon/ribbon.hpp"

namespace calv {

enum class RibbonCommand : std::uint8_t {
  NewEntryMenu, NewFolder, Open, OpenAll, Edit, Duplicate, Favorite, Delete, Assign,
  CopyUser, CopyPassword, Test, TestAll, MosaicMenu, SideBySide, Grid, LeaveMosaic, Workspaces,
  SessionFullscreen, WindowFullscreen, Declutter, Navigation, Bars, Dark, Light, ExpandAll,
  CollapseAll, Dashboard, Journal, Recordings, WindowVideo, Generator, MasterPassword, Lock,
  Import, AiControl, Settings, Shortcuts, About,
};

struct RibbonTile {
  std::string_view group;
  std::string label;
  std::string glyph;      // an icon-font character, or "★" drawn as text
  std::string_view tooltip;     // empty: none
  std::optional<std::string> registered_as;  // the second name for the AI
  bool enabled = true;
  RibbonCommand command;
};

// The tiles of `tab` (0..3) in drawing order.
std::vector<RibbonTile> ribbon_tiles(std::uint8_t tab, const RibbonView& view);

// The titles of the groups of `tab`, left to right.
std::vector<std::string_view> ribbon_group_titles(std::uint8_t tab);

// Draws the groups of the current tab (the row's content) and carries out their clicks.
// Returns the right edge of the row's content.
float show_ribbon_tab(const RibbonInput& in, RibbonReport& report, std::vector<Action>& actions);

}  // namespace calv
