/*
 * Draws the restore confirmation for one frame and reports what the person did, changing no data
 * itself. The body callback writes the decision into a local answer by reference, while the
 * frame's return value says whether the dialog was closed; both go back to the caller together.
 */
#include "app/dialogs/restore_confirm.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

RestoreAnswer show_restore_dialog(std::string_view copy_label) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::clock_counter_clockwise);
  const std::string subtitle = fmt::format("Copie du {}", copy_label);
  const DialogRequest frame{"restore", glyph, p.warn, 480, "Restaurer une sauvegarde", subtitle, true};
  RestoreAnswer answer;
  // Closing does not alter `decision`, which stays as the body left it, so the caller has to read
  // both fields.
  answer.closed = dialog_frame(frame, [&] {
    label("Les connexions, identifiants et réglages actuels seront remplacés par ceux de cette sauvegarde.",
          FontFamily::Proportional, 14, p.text, true);
    ImGui::Dummy(pt(1, 4));
    icon_note(glyph_text(glyph::info), p.accent,
              "L'état actuel est d'abord sauvegardé : vous pourrez revenir en arrière. Si la sauvegarde est "
              "chiffrée, son mot de passe maître sera demandé.");
    // The row's buttons carry no second label, so nothing lands in this list.
    std::vector<UiElement> unlisted;
    const std::vector<DialogButton> row = rows::restore();
    answer.decision = decision_of(dialog_buttons(row, unlisted));
  });
  return answer;
}

}  // namespace calv
