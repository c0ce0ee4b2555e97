// The ribbon at the top of the window: the header (logo, name, "Fichier", the four tabs and,
// on the right, the strip of global controls with the quick-connect bar) and, unless the
// ribbon is collapsed, the row of command groups of the current tab, which scrolls sideways
// with fades and arrows when it is wider than the window. While the ribbon is collapsed, a
// peek shows it expanded until an action or a click outside it.
//
// The ribbon never changes the App: every command it gives is an action for the dispatcher;
// it keeps only its own state (the peek, the scroll, the current tab, the quick-connect field).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/action.hpp"
#include "model/data.hpp"
#include "shell/frame_input.hpp"
#include "ui/frame_images.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct RibbonState {
  bool ribbon_peek = false;  // a collapsed ribbon shown expanded for a moment
  Rect ribbon_rect;          // where the ribbon was drawn last, in points
  float ribbon_scroll = 0;   // offset of the group row, points, clamped to 0..max
  std::uint8_t ribbon_scroll_tab = 0;  // the tab the offset belongs to
  float ribbon_content_width = 0;      // the group row's width last frame, points
  std::optional<TextureHandle> logo_texture;
};

// What the ribbon reads of the rest of the App, gathered by the frame.
struct RibbonView {
  const Data* data = nullptr;       // absent: no entry is looked at
  const Entry* selected = nullptr;  // the selected entry, when it exists
  bool sessions_open = false;
  bool mosaic_active = false;
  bool window_fullscreen = false;
  bool declutter_active = false;  // the interface is decluttered ("Tout afficher")
  bool nav_visible = true;
  bool dark = true;                // the theme applied
  bool vault_key = false;          // a master password protects the data
  bool ai_control_on = false;
  bool ai_connected = false;       // the AI asked something in the last 60 seconds
  bool window_video = false;       // a whole-window capture runs
  bool collapsed = false;          // Settings.ribbon_collapsed
  bool show_groups = true;         // the group row is drawn this frame
};

// The menus other parts of the window own, drawn inside the ribbon's buttons and popups.
// An empty function draws nothing.
struct RibbonMenus {
  std::function<void(std::vector<Action>&)> file_menu_button;  // "Fichier" in the header
  std::function<void(std::vector<Action>&)> new_entry_menu;    // "Nouvelle entrée" popup
  std::function<void(bool mosaic_active, std::vector<Action>&)> mosaic_menu;  // "Mosaïque"
  std::function<void(std::vector<Action>&)> workspaces_menu;   // "Espaces" popup
};

// Whether a peeking ribbon stays open after this action of the ribbon: the commands that only
// show something (a dialog, the navigation panel, the theme, the open folders, a setting of the
// bars) keep it; a command on the data, the sessions or the layout ends it.
bool keeps_ribbon_peek(const Action& action);

// The ribbon's body. `tab` is the current tab (0..3), `quick_kind` the quick-connect kind;
// `settings` is shown by the "Barres" popup (absent: drawn empty), whose changes are actions;
// `registry` receives the controls registered under a second name.
struct RibbonInput {
  RibbonState& state;
  std::uint8_t& tab;
  EntryKind& quick_kind;
  std::string& quick_input;  // the quick-connect address field, the one the App connects to
  const Settings* settings;
  const RibbonView& view;
  const RibbonMenus& menus;
  std::vector<UiElement>& registry;
};
// Every command of the ribbon (its tiles, popups, tabs' double click and strip) is appended
// to `actions`.
void show_ribbon(const RibbonInput& in, std::vector<Action>& actions);

// The scroll arithmetic of the group row: which arrows show at offset `x` with the largest
// offset `max_scroll`, and how far one click moves a row `visible_width` wide.
struct RibbonArrows {
  bool left = false;
  bool right = false;
};
RibbonArrows ribbon_arrows(float x, float max_scroll);
float ribbon_scroll_step(float visible_width);
// Factor of the fade's line `i` (0..43 from the band's left edge) on the left or right side.
float ribbon_fade_factor(int i, bool left_side);

// This frame's input holds the release of a pointer button, and the pointer is outside
// `rect` (a click outside a peeking ribbon closes it).
bool pointer_released_outside(const FrameInput& in, const Rect& rect);

}  // namespace calv
