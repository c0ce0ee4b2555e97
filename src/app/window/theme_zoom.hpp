// The theme and zoom of the window follow the settings (dark at zoom 1 while no data is
// loaded); after a change of density the fonts are drawn again between two frames.
#pragma once

#include <optional>

#include "app/window/window_state.hpp"
#include "shell/shell_client.hpp"
#include "theme/theme.hpp"

namespace calv {

void apply_theme_and_zoom(ShellFrame& frame, WindowState& window, ImGuiContext* gui,
                          std::optional<ThemeWish> wish);

}  // namespace calv
