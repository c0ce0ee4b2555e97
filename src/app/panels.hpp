// Bodies of the main window's panels. The ribbon, navigation tree, dashboard and session
// views arrive with the main-window work; until then each body fills its region and shows
// what it can of the state: the tree's entries by name in display order, the selection, the
// status line and the lock screen's message.
#pragma once

#include <vector>

#include "app/action.hpp"

namespace calv {

class App;

struct RibbonReport {
  bool collapse_clicked = false;
  bool ai_off = false;
};

RibbonReport show_ribbon(App& app, std::vector<Action>& actions, bool collapsed, bool expanded);
void show_status_bar(App& app);
void show_side_rail(App& app);
void show_nav_panel(App& app, std::vector<Action>& actions);
void show_central_area(App& app, bool show_tabs, std::vector<Action>& actions);
void show_lock_screen_panel(App& app);
void show_mosaic(App& app, std::vector<Action>& actions);

// The status bar's texts for the demonstration and read-only states.
inline constexpr const char* kDemoModeText = "Mode démonstration (rien n'est enregistré)";
inline constexpr const char* kReadOnlyText =
    "Déjà ouvert dans une autre fenêtre : lecture seule, rien n'est enregistré";
inline constexpr const char* kNoLockText = "Verrou impossible : lecture seule, rien n'est enregistré";

}  // namespace calv
