// The ribbon panel in the frame: what it reads of the App, the menus it hangs under its
// buttons, the panel and its bottom rule, and the peek's end. Every command the ribbon gives
// comes back as an action, which the frame hands to the dispatcher right after the panel.
#include <imgui.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/frame/panel_frame.hpp"
#include "app/menus/entry_menus.hpp"
#include "app/ribbon/ribbon.hpp"
#include "app/workspace/layout_menus.hpp"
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
  const Data& data = *doc.data;
  const bool collapsed = data.settings.ribbon_collapsed;

  if (!ribbon.logo_texture) ribbon.logo_texture = ctx_load_texture(frame, "app_logo", app_logo_image(64));

  RibbonView view;
  view.data = &data;
  view.selected = nav.selected ? doc.entries.find(data, *nav.selected) : nullptr;
  view.sessions_open = !sessions.sessions.empty();
  view.mosaic_active = mosaic.layout.has_value();
  view.window_fullscreen = sessions.window_fullscreen;
  view.declutter_active = mosaic.declutter_saved.has_value();
  view.nav_visible = nav.nav_shown;
  view.dark = theme_is_dark();
  view.vault_key = doc.store.encrypted();
  view.ai_control_on = ai.ai_enabled;
  view.collapsed = collapsed;
  view.show_groups = collapsed ? ribbon.ribbon_peek : true;

  const WorkspaceRows workspaces = workspace_rows(data.workspaces);
  const bool can_save = std::any_of(sessions.sessions.begin(), sessions.sessions.end(),
                                    [](const auto& s) { return s->entry_id != 0; });
  RibbonMenus menus;
  const bool vault_key = doc.store.encrypted() && doc.store.unlocked();
  menus.file_menu_button = [&](std::vector<Action>& out) { show_file_menu_button(p.text, vault_key, out); };
  menus.new_entry_menu = [&](std::vector<Action>& out) { show_new_entry_menu(0, out); };
  menus.mosaic_menu = [](bool mosaic_on, std::vector<Action>& out) { show_mosaic_menu(mosaic_on, out); };
  menus.workspaces_menu = [&](std::vector<Action>& out) {
    show_workspaces_menu_body(workspaces, mosaic.workspace_name, can_save, out);
  };
  Rect r = cut.top((view.show_groups ? kWithGroups : kHeaderOnly) * z);
  draw_panel(drawn, "ribbon", "##ruban", r, {p.bg, std::nullopt, 10, 10, 4, 4}, z, [&] {
    RibbonInput in{ribbon, nav.ribbon_tab, nav.quick_kind, nav.quick_input, &data.settings, view, menus,
                   drawn.ui_elements};
    show_ribbon(in, actions);
  });
  ribbon.ribbon_rect = r;
  draw_panel(drawn, "ribbon_separator", "##ruban_sep", cut.top(1 * z), {p.border, std::nullopt, 0, 0, 0, 0}, z);

  // A peek ends with a click outside the ribbon or a command on the data, the sessions or
  // the layout; showing a dialog or changing the view keeps it.
  if (ribbon.ribbon_peek) {
    const bool ends = std::any_of(actions.begin(), actions.end(), [](const Action& a) { return !keeps_ribbon_peek(a); });
    if (ends || pointer_released_outside(frame.input(), ribbon.ribbon_rect)) ribbon.ribbon_peek = false;
  }
  return actions;
}

}  // namespace calv
