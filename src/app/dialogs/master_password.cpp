/*
 * Draws the master-password dialog for one frame and checks the two entries when the person
 * applies them. What is typed lives in the caller's state between frames; the answer carries a
 * password only after both checks have passed, and setting or removing the protection is left to
 * the caller. A failed check leaves its sentence in the state, where the next frame picks it up.
 */
#include "app/dialogs/master_password.hpp"

#include <imgui.h>

#include "base/utf8.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

std::optional<std::string> check_master_password(std::string_view password, std::string_view confirm) {
  // Counts characters rather than bytes: "motdepassé1" takes 12 bytes in UTF-8 but has 11
  // characters, so it is refused. Exactly 12 passes.
  if (scalar_count(password) < 12) return "Au moins 12 caractères (une phrase de passe de plusieurs mots est idéale)";
  // Length is tested first, so two short entries that also differ get the length sentence.
  if (password != confirm) return "Les deux saisies diffèrent";
  return std::nullopt;
}

MasterAnswer show_master_password_dialog(MasterPasswordDialog& st, bool protected_file, bool demo,
                                         std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::shield_check);
  const DialogRequest frame{"master", glyph, p.accent, 480, "Mot de passe maître",
                            protected_file ? "Le coffre est chiffré" : "Le coffre n'est pas protégé", false};
  MasterAnswer answer;
  answer.closed = dialog_frame(frame, [&] {
    // Leaving the body here means no fields and no buttons are drawn, so in demonstration mode the
    // answer can only report closing.
    if (demo) {
      icon_note(glyph_text(glyph::info), p.warn, "Indisponible en mode démonstration.");
      return;
    }
    if (protected_file) {
      icon_note(glyph_text(glyph::lock), p.ok,
                "Chiffrement Argon2id + XChaCha20-Poly1305, clé de 256 bits, résistant aux ordinateurs quantiques. "
                "Vous pouvez changer le mot de passe ou retirer la protection.");
    } else {
      icon_note(glyph_text(glyph::lock_open), p.warn,
                "Les mots de passe sont enregistrés en clair sur ce poste : définissez un mot de passe maître pour "
                "les chiffrer.");
    }
    ImGui::Dummy(pt(1, 10));
    note_label("Nouveau mot de passe");
    // The dialog is there to type a password: the first field has the keyboard at once.
    if (ImGui::IsWindowAppearing()) focus_field_here();
    Response a = secret_field(st.password, "", "maitre_nouveau", kFieldFullWidth);
    register_ui_element(elements, "Nouveau mot de passe", a.rect());
    ImGui::Dummy(pt(1, 4));
    note_label("Confirmation");
    Response b = secret_field(st.confirm, "", "maitre_confirmation", kFieldFullWidth);
    register_ui_element(elements, "Confirmation", b.rect());
    ImGui::Dummy(pt(1, 4));
    password_strength_label(st.password.view());
    ImGui::Dummy(pt(1, 6));
    icon_note(glyph_text(glyph::warning), p.warn, "Un mot de passe maître oublié ne peut pas être récupéré.");
    if (!st.message.empty()) icon_note(glyph_text(glyph::warning), p.danger, st.message);
    const std::vector<DialogButton> row = rows::master(protected_file);
    const std::optional<std::size_t> clicked = dialog_buttons(row, elements);
    if (clicked == std::optional<std::size_t>(0)) {
      if (auto error = check_master_password(st.password.view(), st.confirm.view())) {
        // The message line has already been drawn in this frame, so the sentence appears from the
        // next one.
        st.message = *error;
      } else {
        // This is a copy; the typed text stays in the state until wipe_secrets is called or the
        // fields are edited.
        answer.set = st.password;
      }
    } else if (clicked == std::optional<std::size_t>(1)) {
      answer.remove = true;
    }
  });
  return answer;
}

}  // namespace calv
