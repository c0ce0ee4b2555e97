// The ribbon panel in the frame: what it reads of the App, the panel and its bottom rule,
// and, after it, the requests it made, in the order the frame applies them.
#include <imgui.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/frame/panel_frame.hpp"
#include "app/menus/entry_menus.hpp"
#include "app/ribbon/ribbon.hpp"
#include "theme/logo.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"

namespace calv {

namespace {

// Header 26, the 2-point gap, the group row of 80, and the panel's margins of 4 above and
// below.
constexpr float kHeaderOnly = 26 + 8;
constexpr float kWithGroups = 26 + 2 + 80 + 8;

}  // namespace

std::vector<Action> App::draw_ribbon(ShellFrame& frame, PanelCutter& cut) {
  const Palette p = palette();
  const float z = zoom_factor();
  std::vector<Action> actions;
  Data& data = *doc.data;
  const bool collapsed = data.settings.ribbon_collapsed;

  if (!ribbon.logo_texture) ribbon.logo_texture = ctx_load_texture(frame, "app_logo", app_logo_image(64));

  RibbonView view;
  view.data = &data;
  view.selected = nav.selected ? doc.entries.find(data, *nav.selected) : nullptr;
  view.sessions_open = !sessions.sessions.empty();
  view.window_fullscreen = sessions.window_fullscreen;
  view.nav_visible = nav.nav_shown;
  view.dark = theme_is_dark();
  view.vault_key = doc.store.encrypted();
  view.ai_control_on = ai.ai_enabled;
  view.ai_frame = ai.ai_frame;
  view.collapsed = collapsed;
  view.show_groups = collapsed ? ribbon.ribbon_peek : true;
  view.import_source = dialogs.import_source;

  RibbonMenus menus;
  FileMenuReport file;
  menus.file_menu_button = [&](std::vector<Action>& out) {
    file = show_file_menu_button(p.text, doc.store.encrypted() && doc.store.unlocked(), out);
  };
  menus.new_entry_menu = [&](std::vector<Action>& out) { show_new_entry_menu(0, out); };
  RibbonReport rep;
  Rect r = cut.top((view.show_groups ? kWithGroups : kHeaderOnly) * z);
  draw_panel(drawn, "ribbon", "##ruban", r, {p.bg, std::nullopt, 10, 10, 4, 4}, z, [&] {
    RibbonInput in{ribbon, nav.ribbon_tab, nav.quick_kind, nav.quick_input, &data.settings, view, menus,
                   drawn.ui_elements};
    rep = show_ribbon(in, actions);
  });
  ribbon.ribbon_rect = r;
  draw_panel(drawn, "ribbon_separator", "##ruban_sep", cut.top(1 * z), {p.border, std::nullopt, 0, 0, 0, 0}, z);

  // The File menu's own requests.
  if (file.master) dialogs.master.open = true;
  if (file.quit) {
    window.quitting = true;
    frame.send(vc::Close{});
  }

  // The requests, in the frame's order: the AI switch, the collapse, the peek.
  if (rep.ai_off) set_ai_control(false);
  if (rep.collapse_clicked) {
    data.settings.ribbon_collapsed = !collapsed;
    doc.dirty = true;
    ribbon.ribbon_peek = false;
  } else if (ribbon.ribbon_peek) {
    if (!actions.empty() || pointer_released_outside(frame.input(), ribbon.ribbon_rect)) ribbon.ribbon_peek = false;
  }

  // What the tiles and the strip set directly.
  if (rep.settings_changed) doc.dirty = true;
  if (rep.toggle_nav) nav.nav_shown = !nav.nav_shown;
  if (rep.set_dark) {
    data.settings.dark = *rep.set_dark;
    doc.dirty = true;
  }
  if (rep.expand_all) {
    nav.expanded.clear();
    for (const Entry& e : data.entries)
      if (e.kind == EntryKind::Folder) nav.expanded.insert(e.id);
  }
  if (rep.collapse_all) nav.expanded.clear();
  if (rep.open_log_tab) nav.log_tab_shown = true;
  if (rep.open_generator) dialogs.show_generator = true;
  if (rep.open_master_password) dialogs.master.open = true;
  if (rep.open_ai_help) dialogs.show_ai_help = true;
  if (rep.open_settings) dialogs.settings_open = true;
  if (rep.open_help) dialogs.show_shortcuts = true;
  if (rep.open_about) dialogs.show_about = true;
  // The recordings list comes with session recording, which scans the log folder for it.
  if (rep.import_source) {
    if (*rep.import_source != dialogs.import_source) dialogs.import_path.clear();
    dialogs.import_source = *rep.import_source;
  }
  if (rep.open_palette) open_command_palette();
  if (rep.quick_connect) quick_connect();
  return actions;
}

}  // namespace calv
