// The file panel beside an SSH session: the remote folder's listing with its path field,
// downloads into the local downloads folder, uploads, new folders and deletions, all through
// the session's sftp driver. The panel keeps no state of its own between frames beyond what
// ImGui keeps (the scroll position): everything lives in the SftpSession.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/action.hpp"
#include "session/sftp/sftp_session.hpp"
#include "shell/frame_input.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// Where the panel sits in a session pane `pane` (ImGui units, `points` = units per point):
// the right part, 0.4 of the width clamped to 300..420 points, over the full height; nothing
// when the pane is not wider than 560 points.
std::optional<Rect> sftp_panel_rect(Rect pane, float units_per_point);

struct SftpPanelEnv {
  // The local downloads folder, asked only when a download starts.
  std::function<std::string()> downloads_dir;
};

// Draws the panel in `rect` (ImGui units) inside the current window and applies what the
// person did this frame.
void sftp_panel(Rect rect, std::uint64_t session_id, SftpSession& s, std::vector<UiElement>& elements,
                std::vector<Action>& actions, const SftpPanelEnv& env);

}  // namespace calv
