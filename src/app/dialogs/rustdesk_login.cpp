/*
 * Draws the login notice for one frame: the steps to follow, then a footer whose clicked button
 * comes back as a bare index. Nothing is launched or retried here; the caller acts on the answer
 * and owns the notice, which is only read.
 */
#include "app/dialogs/rustdesk_login.hpp"

#include <imgui.h>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

RustdeskLoginAnswer show_rustdesk_login_dialog(const RustdeskLogin& notice, std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::headset);
  const DialogRequest frame{"rustdesk_login", glyph, p.warn, 520, "Connexion à un compte RustDesk nécessaire",
                            notice.text, false};
  RustdeskLoginAnswer answer;
  answer.closed = dialog_frame(frame, [&] {
    label("Le serveur public de RustDesk refuse désormais les connexions des postes qui ne sont pas connectés "
          "à un compte RustDesk. Ce n'est pas lié au code ni au mot de passe de l'appareil distant.",
          FontFamily::Proportional, 14, p.text, true);
    ImGui::Dummy(pt(1, 8));
    label("Pour vous connecter (une seule fois) :", FontFamily::Semibold, 13.5f, p.text);
    label("1.  Cliquez sur « Ouvrir RustDesk ».", FontFamily::Proportional, 14, p.text, true);
    label("2.  Dans RustDesk : Paramètres › Compte › Se connecter (gratuit, avec Google, GitHub…).",
          FontFamily::Proportional, 14, p.text, true);
    label("3.  Revenez ici et cliquez sur « Réessayer ».", FontFamily::Proportional, 14, p.text, true);
    icon_note(glyph_text(glyph::info), p.text_weak,
              "Autre solution : votre propre serveur RustDesk (RustDesk › Paramètres › Réseau › Serveur ID / "
              "relais), recommandé par RustDesk pour un usage régulier.");
    const std::vector<DialogButton> row = rows::rustdesk_login();
    // Three outcomes do not fit a yes/no decision, so the index is kept raw: a click on the second
    // button gives 1, no click an empty optional. The order of rows::rustdesk_login() must
    // therefore stay in step with the numbering documented on `choice`.
    answer.choice = dialog_buttons(row, elements);
  });
  return answer;
}

}  // namespace calv
