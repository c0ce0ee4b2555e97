// The dialog "Enregistrements des sessions": the list of what sessions left in the log
// folder and, once a recording is chosen, its player. The body reports what was clicked;
// the App applies it right after the dialog is drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/records/record_player.hpp"
#include "app/records/recordings_list.hpp"
#include "base/clock.hpp"
#include "shell/shell_client.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct RecordsDialogState {
  bool records_open = false;
  std::vector<RecordingItem> record_rows;    // filled when the dialog opens
  std::optional<RecordPlayer> record_player; // none: the list shows
  std::optional<std::string> records_notice; // the error of the last opening
};

struct RecordsAnswer {
  std::optional<std::filesystem::path> open;  // a file chosen ("Lire" / "Ouvrir")
  bool close = false;                         // "Fermer", the close button or Escape
  bool back = false;                          // "← Liste"
  bool open_folder = false;                   // "Ouvrir le dossier"
};

// Draws the dialog for this frame. The player, when shown, advances its clock to `now`.
RecordsAnswer show_records_dialog(RecordsDialogState& state, std::uint32_t keep_days, ShellFrame& frame,
                                  Clock::Mono now, std::vector<UiElement>& elements);

// The player's view (terminal screen or picture) in `size` at the cursor, then its controls.
void show_record_player(RecordPlayer& player, ShellFrame& frame, Clock::Mono now, std::vector<UiElement>& elements);

}  // namespace calv
