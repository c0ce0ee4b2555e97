// The controls that act on one open session: the buttons at the right end of the session
// title bar, the two buttons of an ended terminal's band, and the session menu of a pane
// header's "Plus d'actions" button. Each control only appends an Action.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/action.hpp"
#include "theme/color.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// One row of the "Afficher dans ce volet" list.
struct PaneBarItem {
  std::uint64_t id = 0;
  std::uint8_t kind = 0;
  std::string name;
};

// What the session pane knows of a session, each frame.
struct SessionFacts {
  std::uint64_t session = 0;
  std::uint64_t entry = 0;
  bool has_password = false;
  bool is_vnc = false;
  bool can_detach = false;
  bool is_ssh = false;
  bool sftp_open = false;
  bool recording = false;  // a video of the session is being recorded
  float button_size = 30;  // title bar: 30 Normale, 26 Compacte
  std::optional<std::size_t> pane;
  std::vector<PaneBarItem> others;  // the other open sessions, in list order
};

// The title bar's buttons in a right-to-left row (the caller opens the row). Returns the
// response of "Scinder l'écran", to which the caller attaches the mosaic menu.
struct SessionBarResult {
  bool layout_button_clicked = false;
  Rect layout_button_rect;
};
SessionBarResult show_session_bar(const SessionFacts& f, std::vector<Action>& actions,
                                  std::vector<UiElement>& ui_elements);

// "Fermer l'onglet" then "Reconnecter", in a right-to-left row the caller opens.
void show_ended_terminal_actions(std::vector<Action>& actions, std::uint64_t session,
                                 std::vector<UiElement>& ui_elements);

// The body of the `pane_more` popup. Returns whether an item was chosen.
bool show_session_menu(const SessionFacts& f, std::vector<Action>& actions, std::vector<UiElement>& ui_elements);

}  // namespace calv
