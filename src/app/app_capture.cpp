// Video capture and session pictures: the entry points the dispatcher and the housekeeping
// step call. They arrive with recording and capture; until then they do nothing.
#include "app/app.hpp"

namespace calv {

void App::toggle_video(std::optional<std::uint64_t>) {}
void App::ai_session_screenshot(std::uint64_t) {}
void App::reap_finished_videos() {}

}  // namespace calv
