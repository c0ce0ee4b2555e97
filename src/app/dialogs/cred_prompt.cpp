/*
 * Draws the form that asks for a user name, domain and password when a session is to be opened,
 * and lets the person choose how far they are remembered. Every edit goes straight into the
 * prompt, which carries the form from frame to frame. The returned answer tells only whether to
 * connect, cancel or close; connecting and storing are left to the caller, which reads the fields
 * and the memorise choice from the prompt.
 */
#include "app/dialogs/cred_prompt.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "model/helpers.hpp"
#include "model/tree_ops.hpp"
#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

constexpr float kCaptionWidth = 120;  // the form's label column
constexpr float kFieldWidth = 300;

}  // namespace

// A user name of spaces alone counts as empty. The domain and the password may stay empty.
bool cred_prompt_can_connect(const CredPrompt& prompt) { return !trim_white(prompt.username).empty(); }

CredPromptAnswer show_cred_prompt(CredPrompt& prompt, const std::optional<CredFolderOffer>& folder,
                                  std::vector<UiElement>& elements) {
  const Palette p = palette();
  const KindIconStyle* style = kind_icon_style(static_cast<std::uint8_t>(prompt.entry.kind));
  // A kind with no style, or a style whose glyph is zero, gets the folder icon; the colour below
  // follows the same test so the two stay matched.
  char32_t g = style && style->glyph ? style->glyph : glyph::folder_open;
  Rgba colour = style && style->glyph ? style->color : folder_front_colour;
  const std::string glyph = glyph_text(g);
  const std::string subtitle = fmt::format("{} · {}", prompt.entry.name, target_label(prompt.entry));
  const DialogRequest frame{"cred_prompt", glyph, colour, 500, "Se connecter", subtitle, false};

  CredPromptAnswer answer;
  answer.closed = dialog_frame(frame, [&] {
    if (!prompt.further.empty()) {
      icon_note(glyph_text(glyph::info), p.accent,
                fmt::format("+ {} autre(s) session(s) du dossier sans identifiants", prompt.further.size()));
      ImGui::Dummy(pt(1, 4));
    }
    // Copied because the request is cleared once the fields are drawn. Focus goes to the user name
    // when it is empty, otherwise straight to the password.
    const bool focus = prompt.focus;
    // The two-column form.
    form_caption("Utilisateur", kCaptionWidth);
    if (focus && prompt.username.empty()) focus_field_here();
    Response user = text_field(prompt.username, "utilisateur ou DOMAINE\\utilisateur", "cred_user", kFieldWidth);
    register_ui_element(elements, "Utilisateur", user.rect());
    form_caption("Domaine", kCaptionWidth);
    text_field(prompt.domain, "facultatif", "cred_domain", kFieldWidth);
    form_caption("Mot de passe", kCaptionWidth);
    if (focus && !prompt.username.empty()) focus_field_here();
    Response pw = secret_field(prompt.password, "", "cred_password", kFieldWidth);
    register_ui_element(elements, "Mot de passe", pw.rect());
    // Asks about the password field, the last one drawn, so Enter in the user name or domain does
    // not connect.
    if (ImGui::IsItemDeactivated() && ctx_enter_pressed()) answer.connect = true;
    prompt.focus = false;

    ImGui::Dummy(pt(1, 10));
    section_caption("Mémoriser");
    if (radio_row("Pour toutes les sessions (identifiants par défaut)", prompt.memorise == MemoriseChoice::Default))
      prompt.memorise = MemoriseChoice::Default;
    if (folder) {
      // Both the choice and the folder id must match: with folder 7 stored in the prompt and
      // folder 9 on offer, the row shows unselected until it is clicked, which sets both.
      const bool on = prompt.memorise == MemoriseChoice::Folder && prompt.folder == folder->id;
      if (radio_row(fmt::format("Pour toutes les sessions du dossier « {} »", folder->name), on)) {
        prompt.memorise = MemoriseChoice::Folder;
        prompt.folder = folder->id;
      }
    }
    // The first two conditions come before the call that draws the row, so it is absent for an
    // unstored entry or when further sessions wait on the same form.
    if (prompt.stored && prompt.further.empty() &&
        radio_row("Pour cette session uniquement", prompt.memorise == MemoriseChoice::ThisSession))
      prompt.memorise = MemoriseChoice::ThisSession;
    if (radio_row("Ne pas mémoriser (cette fois seulement)", prompt.memorise == MemoriseChoice::NotRemembered))
      prompt.memorise = MemoriseChoice::NotRemembered;
    ImGui::Dummy(pt(1, 4));
    icon_note(glyph_text(glyph::lock), p.text_weak,
              "Les identifiants mémorisés sont stockés dans le coffre de l'application et injectés "
              "automatiquement à chaque connexion.");

    // Worked out after the fields are drawn, so the row reflects what was typed in this very
    // frame.
    const std::vector<DialogButton> row = rows::cred_prompt(cred_prompt_can_connect(prompt));
    if (auto clicked = dialog_buttons(row, elements)) {
      if (*clicked == 0) answer.connect = true;
      else answer.cancel = true;
    }
  });
  return answer;
}

}  // namespace calv
