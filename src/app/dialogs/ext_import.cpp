/*
 * Draws one frame of the import dialog and reports what was asked for; the import and the file
 * chooser are left to the caller. The path is edited in place in the caller's string, while clicks
 * come back in an answer whose defaults mean that nothing was asked and the dialog stays open. The
 * last result and the running flag are passed in on each call, so nothing is kept here between
 * frames.
 */
#include "app/dialogs/ext_import.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

ExtImportAnswer show_ext_import_dialog(ImportSource tool, std::string& path,
                                       const std::optional<ImportResultLine>& result, bool running,
                                       std::vector<UiElement>& elements) {
  const Palette p = palette();
  const ImportSourceInfo& info = import_source_info(tool);
  const std::string glyph = glyph_text(glyph::download_simple);
  const std::string title = fmt::format("Importer depuis {}", info.menu_name);
  ExtImportAnswer answer;
  const bool closed = dialog_frame({"ext_import", glyph, p.accent, 580, title, info.hint, false}, [&] {
    note_label(info.caption);
    const float row = ImGui::GetContentRegionAvail().x;
    // The width is in points: the pixels available divided by pt(1), less 130 for the gap and the
    // button. With 1080 pixels at 2 pixels per point that is 540 - 130 = 410. The two floors
    // prevent a division by zero and a field too narrow to use.
    Response field = text_field(path, "Choisissez avec « Parcourir… »", "ext_import_path",
                                std::max(60.0f, row / std::max(pt(1), 0.01f) - 130));
    register_ui_element(elements, "Chemin à importer", field.rect());
    ImGui::SameLine(0, pt(8));
    Response browse = path_field(false);
    register_ui_element(elements, "Parcourir…", browse.rect());
    if (browse.clicked) answer.browse = true;
    ImGui::Dummy(pt(1, 6));
    icon_note(glyph_text(glyph::info), p.accent, info.help);
    icon_note(glyph_text(glyph::key), p.text_weak,
              "Les mots de passe ne sont pas repris (chaque outil les chiffre à sa façon) : attribuez des "
              "identifiants aux dossiers importés. Un nouvel import met à jour les sessions sans créer de doublons.");
    // A running import takes precedence, so the summary of the previous one is hidden until the
    // new one ends.
    if (running) {
      icon_note(glyph_text(glyph::info), p.text_weak, "Import en cours…");
    } else if (result) {
      icon_note(glyph_text(result->error ? glyph::warning : glyph::check), result->error ? p.danger : p.ok,
                result->text);
    }
    std::vector<DialogButton> buttons = rows::ext_import();
    // Index 0 is the import button, the same position tested against `clicked` below; a change in
    // the row's order must be followed in all three places.
    if (running && !buttons.empty()) buttons[0].enabled = false;
    std::optional<std::size_t> clicked = dialog_buttons(buttons, elements);
    if (clicked == 0u) answer.import = true;
    if (clicked == 1u) answer.keep_open = false;
  });
  if (closed) answer.keep_open = false;
  return answer;
}

}  // namespace calv
