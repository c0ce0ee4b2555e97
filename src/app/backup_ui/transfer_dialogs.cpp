/*
 * Draws the whole-set export, whole-set import and JSON transfer forms in immediate mode, so each
 * call builds one frame of one dialog. The caller's state goes in by reference and the widgets
 * edit it while the body runs, so later rows of the same frame already follow a choice made higher
 * up. Nothing here reads or writes a file: clicks come back as flags in a fresh answer, which the
 * caller has to act on before the next call returns a new one. Result lines travel the other way,
 * set by the caller and merely painted here. Path rows, notes and choice rows share the small
 * helpers at the top.
 */
#include "app/backup_ui/transfer_dialogs.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <string_view>
#include <utility>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// Room the browse button takes at the end of a path row.
constexpr float kBrowseRoom = 130;

// A text field as wide as the row less the browse button, then "Parcourir…". True when the
// button was clicked.
bool path_row(std::string& path, std::string_view hint, std::string_view id, std::vector<UiElement>& elements) {
  // Dividing by pt(1) turns pixels into unscaled units, the unit of kBrowseRoom. At a scale of 2,
  // a 960-pixel region gives 480 - 130 = 350. Below 210 units the floor of 80 takes over and the
  // field no longer shrinks.
  const float width = std::max(80.0f, region_width() / pt(1) - kBrowseRoom);
  Response field = text_field(path, hint, id, width);
  register_ui_element(elements, "Chemin du fichier", field.rect());
  ImGui::SameLine(0, pt(8));
  // The row's id scopes the button, which has no id of its own here. Both ends are passed because
  // a string_view need not end in a null character.
  ImGui::PushID(id.data(), id.data() + id.size());
  Response browse = path_field(false);
  ImGui::PopID();
  register_ui_element(elements, "Parcourir…", browse.rect());
  return browse.clicked;
}

void result_note(const std::optional<ResultLine>& line) {
  // Without a result not even the gap is added, so the form keeps its height until there is
  // something to say.
  if (!line) return;
  const Palette p = palette();
  ImGui::Dummy(pt(1, 4));
  if (line->error) {
    icon_note(glyph_text(glyph::warning), p.danger, line->text);
  } else {
    icon_note(glyph_text(glyph::check), p.ok, line->text);
  }
}

// One row of a vertical two-way choice: a round mark and the text, the whole row clickable.
// Recorded as a choice under its text. True when clicked while not selected.
bool choice_row(std::string_view text, bool selected) {
  const Palette p = palette();
  const SizedFont f = sized_font(selected ? FontFamily::Semibold : FontFamily::Proportional, 13.5f);
  const float width = region_width();
  // Both rows use the same "##choix" item id, so the text is what tells them apart. Two rows with
  // equal text in one window would clash.
  ImGui::PushID(text.data(), text.data() + text.size());
  Response r = clickable_item("##choix", ImVec2(width, pt(28)));
  ImGui::PopID();
  record_ui_element(text, UiKind::Choice, r.rect());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Selection is tested before hover, so the chosen row keeps its full tint under the pointer and
  // the fainter one marks a row that can still be picked.
  if (selected) {
    dl->AddRectFilled(r.min, r.max, col(p.hover), pt(6));
  } else if (r.hovered) {
    dl->AddRectFilled(r.min, r.max, col(scaled(premultiply(p.hover), 0.6f)), pt(6));
  }
  const float mid = (r.min.y + r.max.y) / 2;
  // 14 is half the row height of 28, which leaves the mark as far from the left edge as from the
  // top. Its ring ends near 21, clear of the text at 28.
  const ImVec2 centre(r.min.x + pt(14), mid);
  dl->AddCircle(centre, pt(6.5f), col(selected ? p.accent : p.text_weak), 20, pt(1.5f));
  if (selected) dl->AddCircleFilled(centre, pt(3.5f), col(p.accent), 20);
  paint_text_left_centred(dl, ImVec2(r.min.x + pt(28), mid), text, f, col(selected ? p.text : p.text_weak));
  // A click on the row already chosen reports nothing, so callers can assign their value on true
  // without checking for a change.
  return r.clicked && !selected;
}

}  // namespace

TransferDialogAnswer show_export_all_dialog(ExportAllState& st, bool& encrypt, std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::upload_simple);
  const DialogRequest frame{"export_all", glyph, p.accent, 560, "Exporter tout",
                            "Un fichier .calvanesse : entrées, identifiants, réglages, coffres externes, espaces de "
                            "travail, journal",
                            false};
  TransferDialogAnswer answer;
  const bool frame_closed = dialog_frame(frame, [&] {
    note_label("Enregistrer sous");
    answer.browse = path_row(st.path, "", "export_tout_chemin", elements);
    ImGui::Dummy(pt(1, 8));
    static constexpr std::array<std::pair<bool, std::string_view>, 2> kChoice{
        {{true, "Avec un mot de passe (chiffré)"}, {false, "Sans mot de passe"}}};
    // The choice is bound to the caller's flag and decides which block is drawn below. Switching
    // to the plain file hides the password fields but does not clear what was typed in them.
    segmented_choice<bool>(encrypt, kChoice);
    ImGui::Dummy(pt(1, 8));
    if (encrypt) {
      Response a = secret_field(st.password, "mot de passe du fichier", "export_tout_mdp", kFieldFullWidth);
      register_ui_element(elements, "Mot de passe du fichier", a.rect());
      ImGui::Dummy(pt(1, 4));
      Response b = secret_field(st.confirmation, "le même, pour confirmer", "export_tout_confirmation", kFieldFullWidth);
      register_ui_element(elements, "Confirmation du mot de passe", b.rect());
      ImGui::Dummy(pt(1, 4));
      // The meter rates the first field alone. The two entries are not compared here, so a
      // mismatch has to be caught by whoever handles the run flag.
      password_strength_label(st.password.view());
      ImGui::Dummy(pt(1, 6));
      icon_note(glyph_text(glyph::lock), p.accent,
                "Chiffré comme le coffre (Argon2id + XChaCha20-Poly1305). Sans ce mot de passe, le fichier est "
                "illisible : notez-le.");
    } else {
      icon_note(glyph_text(glyph::warning), p.warn,
                "Le fichier contiendra tous les mots de passe en clair : quiconque l'obtient peut les lire. À "
                "réserver à un support sûr.");
    }
    result_note(st.message);
    // Only the person exports the whole data set: the row gives its buttons no second name.
    std::vector<UiElement> unlisted;
    const std::vector<DialogButton> row = rows::export_all();
    const std::optional<std::size_t> clicked = dialog_buttons(row, unlisted);
    // Buttons are known by position: 0 runs and 1 closes, so the order in rows::export_all must
    // match. With no click the optional is empty, equals neither index, and both flags stay false.
    if (clicked == std::optional<std::size_t>(0)) answer.run = true;
    if (clicked == std::optional<std::size_t>(1)) answer.close = true;
  });
  // The frame's own close request is known once the body has run, so it is merged afterwards and
  // joins the close button in one flag.
  answer.close = answer.close || frame_closed;
  return answer;
}

TransferDialogAnswer show_import_all_dialog(ImportAllState& st, std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::download_simple);
  // Held in a named local so the text outlives the dialog_frame call, even if the request merely
  // refers to it.
  const std::string subtitle = st.fetched ? fmt::format("Dernière sauvegarde de « {} »", st.source_name)
                                          : std::string("Fichier .calvanesse (export, sauvegarde ou coffre)");
  const DialogRequest frame{"import_all", glyph, p.accent, 560, "Importer une sauvegarde Calvanesse", subtitle, false};
  TransferDialogAnswer answer;
  const bool frame_closed = dialog_frame(frame, [&] {
    // Fetched bytes replace the file, so there is no path to choose and browse stays false.
    if (!st.fetched) {
      note_label("Fichier");
      answer.browse = path_row(st.path, "…/calvanesse-2026-12-13.calvanesse", "import_tout_chemin", elements);
      ImGui::Dummy(pt(1, 8));
    }
    // This flag is read here but never set: the caller decides when a password is needed, and the
    // row appears on the next frame drawn.
    if (st.password_asked) {
      note_label("Mot de passe du fichier");
      Response r = secret_field(st.password, "", "import_tout_mdp", kFieldFullWidth);
      register_ui_element(elements, "Mot de passe du fichier", r.rect());
      ImGui::Dummy(pt(1, 8));
    }
    // Both rows derive from the one boolean, so the state can never hold two choices or none.
    if (choice_row("Ajouter ses entrées (dans un nouveau dossier « Importé de Calvanesse… »)", !st.replace_all))
      st.replace_all = false;
    if (choice_row("Tout remplacer par cette sauvegarde (restauration complète)", st.replace_all))
      st.replace_all = true;
    if (st.replace_all) {
      ImGui::Dummy(pt(1, 6));
      icon_note(glyph_text(glyph::warning), p.warn,
                "Entrées, réglages et journal actuels seront remplacés. Ils sont d'abord copiés dans les sauvegardes "
                "automatiques (Paramètres › Données). Le mot de passe maître actuel est conservé.");
    }
    result_note(st.message);
    std::vector<UiElement> unlisted;
    // Built after the choice rows, so the buttons match the mode picked in this same frame. The
    // run flag does not carry the mode; the caller reads it from replace_all.
    const std::vector<DialogButton> row = rows::import_all(st.replace_all);
    const std::optional<std::size_t> clicked = dialog_buttons(row, unlisted);
    if (clicked == std::optional<std::size_t>(0)) answer.run = true;
    if (clicked == std::optional<std::size_t>(1)) answer.close = true;
  });
  answer.close = answer.close || frame_closed;
  return answer;
}

TransferDialogAnswer show_transfer_dialog(bool import_mode, std::string& path, bool& include_passwords,
                                          const std::optional<ResultLine>& result, std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(import_mode ? glyph::download_simple : glyph::upload_simple);
  const DialogRequest frame{"transfer", glyph, p.accent, 560,
                            import_mode ? "Importer un fichier JSON" : "Exporter les entrées",
                            import_mode ? "Entrées exportées par ce logiciel" : "Toutes les entrées, dans un fichier JSON",
                            false};
  TransferDialogAnswer answer;
  const bool frame_closed = dialog_frame(frame, [&] {
    note_label(import_mode ? "Fichier à importer" : "Enregistrer sous");
    answer.browse = path_row(path, "", "transfert_chemin", elements);
    ImGui::Dummy(pt(1, 6));
    if (import_mode) {
      icon_note(glyph_text(glyph::info), p.accent,
                "Les entrées importées sont rangées dans un nouveau dossier « Importé le … ».");
    } else {
      // The switch edits the caller's flag directly, and its text is drawn separately beside it,
      // so the element is registered under that text by hand. Import mode skips this block and
      // leaves the flag as it was.
      Response s = ui_switch(&include_passwords);
      register_ui_element(elements, "Inclure les mots de passe", s.rect());
      ImGui::SameLine(0, pt(10));
      label("Inclure les mots de passe", FontFamily::Proportional, 14, p.text);
      if (include_passwords) {
        icon_note(glyph_text(glyph::warning), p.warn, "Le fichier exporté contiendra les mots de passe en clair.");
      }
    }
    result_note(result);
    const std::vector<DialogButton> row = rows::transfer(import_mode);
    // Unlike in the two whole-set dialogs, the buttons are registered in the caller's element
    // list.
    const std::optional<std::size_t> clicked = dialog_buttons(row, elements);
    if (clicked == std::optional<std::size_t>(0)) answer.run = true;
    if (clicked == std::optional<std::size_t>(1)) answer.close = true;
  });
  answer.close = answer.close || frame_closed;
  return answer;
}

}  // namespace calv
