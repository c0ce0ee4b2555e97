// The settings window: the list of seven categories on the left and the page of the chosen
// one on the right, its cards in a scrolling area of their own per category. There is no "OK"
// or "Annuler": every change is in the settings as soon as a control moves.
#pragma once

#include <string_view>

#include "app/settings/settings_cards.hpp"

namespace calv {

struct CategoryInfo {
  char32_t glyph;
  std::string_view title;
  std::string_view subtitle;
};
const CategoryInfo& category_info(SettingsCategory c);

// The page's height and the window's width for a screen of this size in points.
float settings_page_height(float screen_height_points);

struct SettingsDialogAnswer {
  bool close = false;  // the close button, Escape on top, or a click beside the window
  SettingsCategory category = SettingsCategory::Appearance;  // chosen in the list
  bool restart_monitoring = false;
};

// Draws the window for this frame: the cards edit `s` and fill `rq`.
SettingsDialogAnswer show_settings_dialog(SettingsCategory current, Settings& s, SettingsRequests& rq,
                                          const SettingsView& view, float screen_width_points,
                                          float screen_height_points);

}  // namespace calv
