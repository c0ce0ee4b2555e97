// The screenshot demonstration mode's set-up in its first frame: the window puts itself
// into the state ZV_SHOT_VIEW names.
#include "app/app.hpp"
#include "app/screenshot/screenshot_env.hpp"

namespace calv {

void App::screenshot_setup() {
  std::optional<std::string> view = shot_env("ZV_SHOT_VIEW");
  if (!view) return;
  const std::string& v = *view;
  if (v == "overview") {
    nav.selected.reset();
  } else if (v == "folder") {
    nav.selected.reset();
    if (doc.data) {
      for (const Entry& e : doc.data->entries) {
        if (e.name == "Production") {
          nav.selected = e.id;
          break;
        }
      }
    }
  } else if (v == "light") {
    if (doc.data) doc.data->settings.dark = false;
  } else if (v == "view") {
    nav.ribbon_tab = 1;
  } else if (v == "tools") {
    nav.ribbon_tab = 2;
  } else if (v == "settings") {
    settings_window.open = true;
    settings_window.category = static_cast<SettingsCategory>(shot_settings_page(shot_env("ZV_SHOT_PAGE")));
  } else if (v == "assign") {
    open_assign_credentials(std::nullopt);
  } else if (v == "master") {
    dialogs.master.open = true;
  } else if (v == "quick") {
    // The address typed into the quick connection (ZV_SHOT_URL) joins with that field.
    nav.quick_kind = shot_quick_kind(shot_env("ZV_SHOT_KIND"));
  }
  // The views that open sessions, the editor and the other dialogs join as those arrive.
}

}  // namespace calv
