// One session drawn in a rectangle of the central area: the single shown session under its
// title bar, or one pane of the mosaic under its pane header, then its content by kind, the
// placeholder of a session shown in a separate window, or the status screen.
#pragma once

#include <functional>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/action.hpp"
#include "app/nav/nav_state.hpp"
#include "app/sessions/sessions_state.hpp"
#include "app/workspace/mosaic_state.hpp"
#include "app/workspace/session_bar.hpp"
#include "model/data.hpp"
#include "model/tree_ops.hpp"
#include "session/rdp/rdp_session.hpp"
#include "shell/textures.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// What the session panes and the mosaic read and write of the App.
struct PaneView {
  MosaicState& mosaic;
  SessionsState& sessions;
  MainView& main_view;
  const Data* data;  // none while locked
  std::vector<UiElement>& ui_elements;
  Clock::Mono now{};
  std::optional<Vec2> pointer;  // where the GUI's pointer is, when known
  // The file-transfer panel of an SSH session: whether one is open, and its drawing.
  std::function<bool(std::uint64_t)> sftp_open;
  std::function<void(std::uint64_t, Rect, std::vector<Action>&)> draw_sftp;
  // Whether a video of the session runs.
  std::function<bool(std::uint64_t)> filmed;
  // Where the VNC views upload their pictures; none outside a frame.
  TextureStore* textures = nullptr;
  // The entries of `data` by id, refreshed in this frame; none while locked.
  const EntryIndex* index = nullptr;
};

// Bar heights: 0 in session full screen; 40, 30 or 0 above a single session after the
// session bar setting; 30 or 0 above a pane after the pane-header setting.
float session_bar_height(bool fullscreen, bool mosaic_on, std::uint8_t session_bar_mode, bool pane_headers);
// The terminal's font size from the setting, kept within 8..32.
float clamped_term_font(float setting);

// A rectangle of the interface in pixels of its window; none when it is empty.
std::optional<RdpRect> physical_rect(Rect r);
// The (id, kind, name) of every open session other than `id`, in list order.
std::vector<PaneBarItem> pane_bar_items(const std::vector<std::unique_ptr<Session>>& sessions, std::uint64_t id);

// Draws the session `id` in `rect`; nothing when no session has the id.
void show_pane_bar(PaneView& v, Rect rect, std::uint64_t id, std::optional<std::size_t> pane,
                   std::vector<Action>& actions);

// The status screen of a session that cannot be drawn: connecting, found no window yet, or
// ended (with "Reconnecter" and "Fermer l'onglet").
void draw_session_ended_overlay(Rect rect, const Session& s, std::vector<Action>& actions);

}  // namespace calv
