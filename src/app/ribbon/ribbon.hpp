// The ribbon at the top of the window: the header (logo, name, "Fichier", the four tabs and,
// on the right, the strip of global controls with the quick-connect bar) and, unless the
// ribbon is collapsed, the row of command groups of the current tab, which scrolls sideways
// with fades and arrows when it is wider than the window. While the ribbon is collapsed, a
// peek shows it expanded until an action or a click outside it.
//
// The ribbon never changes the data: its commands push actions, edit the settings the "Barres"
// popup shows, or ask the App through its report for what only the App may do.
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
  bool ai_frame = false;           // this frame's input is the AI's
  bool window_video = false;       // a whole-window capture runs
  bool collapsed = false;          // Settings.ribbon_collapsed
  bool show_groups = true;         // the group row is drawn this frame
  std::uint8_t import_source = 255;  // the import dialog's source, 255 while closed
};

// The menus other parts of the window own, drawn inside the ribbon's buttons and popups.
// An empty function draws nothing.
struct RibbonMenus {
  std::function<void(std::vector<Action>&)> file_menu_button;  // "Fichier" in the header
  std::function<void(std::vector<Action>&)> new_entry_menu;    // "Nouvelle entrée" popup
  std::function<void(bool mosaic_active, std::vector<Action>&)> mosaic_menu;  // "Mosaïque"
  std::function<void(std::vector<Action>&)> workspaces_menu;   // "Espaces" popup
};

// What the ribbon asks the frame for, besides its actions.
struct RibbonReport {
  bool collapse_clicked = false;
  bool ai_off = false;
  bool open_palette = false;
  bool toggle_nav = false;
  std::optional<bool> set_dark;  // a theme tile was clicked
  bool expand_all = false;
  bool collapse_all = false;
  bool open_log_tab = false;  // before the ShowTab(Log) action
  bool open_recordings = false;
  bool open_generator = false;
  bool open_master_password = false;
  bool open_ai_help = false;
  bool open_settings = false;
  bool open_help = false;
  bool open_about = false;
  std::optional<std::uint8_t> import_source;  // chosen in the "Importer" popup
  bool settings_changed = false;  // the "Barres" popup changed a setting
  bool quick_connect = false;     // "Connecter" or Enter in the address field
};

// The ribbon's body. `tab` is the current tab (0..3), `quick_kind` the quick-connect kind;
// `settings` is edited by the "Barres" popup (absent: drawn empty); `registry` receives the
// controls registered under a second name.
struct RibbonInput {
  RibbonState& state;
  std::uint8_t& tab;
  EntryKind& quick_kind;
  std::string& quick_input;  // the quick-connect address field, the one the App connects to
  Settings* settings;
  const RibbonView& view;
  const RibbonMenus& menus;
  std::vector<UiElement>& registry;
};
RibbonReport show_ribbon(const RibbonInput& in, std::vector<Action>& actions);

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
