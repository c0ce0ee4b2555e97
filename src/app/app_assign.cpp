// The credential-assignment dialog in the frame: its opening on the tree's selection, its
// lists rebuilt from the data each frame, and what its footer asked for, applied right after
// it is drawn.
#include "app/app.hpp"
#include "app/creds/assign_dialog.hpp"
#include "model/tree_ops.hpp"
#include "ui/widgets.hpp"

namespace calv {

void App::open_assign_credentials(const std::optional<std::pair<AssignScope, std::uint64_t>>& preset) {
  if (!doc.data) return;
  if (dialogs.assign) {
    dialogs.assign->wipe_secrets();
    clear_text_edit_state();
  }
  dialogs.assign = assign_dialog_opening(*doc.data, nav.selected, preset);
}

void App::show_assign_dialog() {
  // While locked the dialog waits, its state untouched, and comes back after unlocking.
  if (!dialogs.assign || !doc.data) return;
  AssignView view;
  view.choices = credential_choices(*doc.data);
  view.rows = assign_rows(*doc.data);
  view.folders = folder_choices(*doc.data);
  view.ai_mask = ai.ai_frame && !doc.data->settings.ai_allow_passwords;
  const AssignAnswer a = show_assign_credentials_dialog(*dialogs.assign, view, drawn.ui_elements);

  if ((a.apply || a.remove) && doc.data) {
    const AssignResult r = apply_assignment(*doc.data, *dialogs.assign, a.remove && !a.apply, ai.ai_frame, *clock);
    if (r == AssignResult::Done) {
      const std::string text = dialogs.assign->message->text;
      log(text);
      set_status(text, StatusKind::Info);
      doc.entries.invalidate();
      doc.dirty = true;
    } else if (r == AssignResult::RefusedToAi) {
      log("Attribution d'identifiants refusée à l'IA (identifiant sensible)");
      doc.dirty = true;
    }
  }
  // A close in the same frame as an apply comes after it.
  if (a.close) {
    dialogs.assign->wipe_secrets();
    dialogs.assign.reset();
    clear_text_edit_state();
  }
}

}  // namespace calv
