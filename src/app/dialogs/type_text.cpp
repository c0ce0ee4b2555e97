/*
 * Draws the dialog that collects a text for a session and reports the click of this frame. The
 * text is edited in place in the caller's `state`; it is neither sent nor wiped here, so the
 * caller does both from the answer.
 */
#include "app/dialogs/type_text.hpp"

#include <imgui.h>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

TypeTextAnswer show_type_text_dialog(TypeTextState& state, std::string_view session_name,
                                     std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::clipboard_text);
  const DialogRequest frame{"type_text", glyph, p.accent, 520, "Taper un texte", session_name, false};
  TypeTextAnswer answer;
  const bool closed = dialog_frame(frame, [&] {
    label("Collez le texte ici (Ctrl+V) : il sera tapé touche par touche dans la session, même sans "
          "copier-coller (console, écran de connexion).",
          FontFamily::Proportional, 14, p.text, true);
    ImGui::Dummy(pt(1, 6));
    // SetKeyboardFocusHere aims at the next widget, so this stays ahead of the text area. Clearing
    // the flag makes it a single request; left set, it would pull the focus back at every frame.
    if (state.focus) {
      ImGui::SetKeyboardFocusHere();
      state.focus = false;
    }
    const Response field = secret_text_area(state.text, "type_text", 4);
    register_ui_element(elements, "Texte à taper", field.rect());
    icon_note(glyph_text(glyph::info), p.text_weak,
              "Le clavier de la session doit être en disposition compatible (lettres accentuées selon le "
              "serveur). Chaque retour à la ligne appuie sur Entrée.");
    // Built after the field is drawn, so the row already takes into account a text pasted in this
    // frame.
    const std::optional<std::size_t> chosen = dialog_buttons(rows::type_text(!state.text.empty()), elements);
    // An empty choice equals neither index, so both flags stay false without a click.
    answer.type = chosen == std::optional<std::size_t>(0);
    answer.cancel = chosen == std::optional<std::size_t>(1);
  });
  if (closed) answer.cancel = true;
  return answer;
}
}  // namespace calv
