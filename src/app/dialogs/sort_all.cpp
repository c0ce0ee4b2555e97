/*
 * Draws the confirmation for sorting the whole tree and returns the answer of this frame; the sort
 * itself is left to the caller.
 */
#include "app/dialogs/sort_all.hpp"

#include <imgui.h>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

SortAllAnswer show_sort_all_dialog(std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::sort_ascending);
  const DialogRequest frame{"sort_all", glyph, p.accent, 460, "Ranger par ordre alphabétique",
                            "Toute l'arborescence", true};
  // Starts undecided on each call: nothing is remembered from one frame to the next, so the caller
  // must act on a click in the frame that reports it.
  SortAllAnswer answer;
  answer.closed = dialog_frame(frame, [&] {
    label("Dossiers d'abord, puis les entrées, de A à Z, dans chaque dossier.", FontFamily::Proportional, 14,
          p.text, true);
    ImGui::Dummy(pt(1, 4));
    icon_note(glyph_text(glyph::info), p.text_weak,
              "L'ordre que vous avez choisi à la main sera remplacé. Pour un seul dossier : clic droit sur "
              "le dossier › Trier ce dossier de A à Z.");
    const std::vector<DialogButton> row = rows::sort_all();
    answer.decision = decision_of(dialog_buttons(row, elements));
  });
  return answer;
}

}  // namespace calv
