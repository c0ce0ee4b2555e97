// The pane layout and the workspaces: the mosaic's own actions and the bookkeeping around
// opening and closing sessions in panes. They arrive with the mosaic.
#include "app/app.hpp"

namespace calv {

bool App::apply_layout_action(const Action&) { return false; }
void App::show_session_in_pane(std::uint64_t) {}
void App::after_session_closed(std::uint64_t) {}
void App::leave_mosaic() {}

}  // namespace calv
