// The cards of Apparence and Interface: display settings only.
#include <array>
#include <utility>

#include "app/settings/settings_cards.hpp"
#include "app/settings/settings_controls.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/widgets.hpp"

namespace calv {

// The switch writes straight into `field`, so the setting is already changed when f.rq.changed is
// raised. `|=` keeps a change reported by an earlier control of the frame and still runs the
// right-hand side, whereas `||` would skip drawing the switch once a change was noted.
void switch_row(SettingsFrame& f, std::string_view label, std::string_view description, bool& field) {
  setting_row(label, description, [&] { f.rq.changed |= ui_switch(&field).changed; });
}

// Folds two flags into one choice: 0 for the tray, 1 for the taskbar, 2 for quitting.
// close_to_tray counts only while close_minimizes is set, so (false, true) gives 2 just like
// (false, false).
std::uint8_t close_choice(bool close_minimizes, bool close_to_tray) {
  if (!close_minimizes) return 2;
  return close_to_tray ? 0 : 1;
}

// Inverse of close_choice: 0 sets both flags, 1 sets close_minimizes alone, 2 clears both. The
// pair (false, true), which also reads as 2, is thus never written.
void apply_close_choice(std::uint8_t choice, bool& close_minimizes, bool& close_to_tray) {
  close_minimizes = choice != 2;
  close_to_tray = choice == 0;
}

// `s` is a reference to the frame's settings, so each control writes the value itself and
// f.rq.changed only reports it.
void show_appearance_page(SettingsFrame& f) {
  Settings& s = f.s;
  settings_section("Thème", [&] {
    setting_row("Couleurs de l'interface",
                "Le thème sombre repose les yeux, le thème clair convient aux pièces lumineuses.", [&] {
                  static constexpr std::pair<bool, std::string_view> kThemes[] = {{true, "Sombre"}, {false, "Clair"}};
                  // The pairs bind each caption to the value stored in s.dark, so the order of the
                  // buttons can change without touching what the setting means.
                  f.rq.changed |= segmented_choice<bool>(s.dark, kThemes);
                });
  });
  settings_section("Tailles", [&] {
    setting_row("Taille de l'interface",
                "Agrandit ou réduit tout le texte et les boutons (aussi : Ctrl + molette).",
                [&] { f.rq.changed |= scale_slider(s.ui_scale); });
    setting_row("Police du terminal",
                "Taille du texte des sessions SSH, Telnet, PowerShell et ligne de commande.",
                [&] { f.rq.changed |= font_size_slider(s.term_font_size); });
  });
}

void show_interface_page(SettingsFrame& f) {
  Settings& s = f.s;
  settings_section("Fenêtre principale", [&] {
    setting_row("Fermer la fenêtre",
                "Ce que fait la croix. « Zone de notification » cache la fenêtre (plus dans la barre des tâches) : un "
                "clic sur l'icône près de l'horloge la rouvre. Les sessions restent ouvertes. Fichier › Quitter ferme "
                "toujours.",
                [&] {
                  // The numbers must agree with close_choice and apply_close_choice, which give
                  // them their meaning.
                  static constexpr std::pair<std::uint8_t, std::string_view> kChoices[] = {
                      {0, "Zone de notification"}, {1, "Barre des tâches"}, {2, "Quitte"}};
                  // The control needs one value to edit while the setting is two flags, so it
                  // works on a local copy, rebuilt each time and split back into the flags only
                  // when changed.
                  std::uint8_t c = close_choice(s.close_minimizes, s.close_to_tray);
                  if (segmented_choice<std::uint8_t>(c, kChoices)) {
                    apply_close_choice(c, s.close_minimizes, s.close_to_tray);
                    f.rq.changed = true;
                  }
                });
    switch_row(f, "Ruban réduit",
               "N'affiche que les noms des onglets du ruban ; un clic sur un nom montre ses boutons (Ctrl+F1).",
               s.ribbon_collapsed);
    switch_row(f, "Onglets des sessions", "Barre d'onglets au-dessus de la zone des sessions.", s.show_tabs);
    switch_row(f, "Barre d'état", "Bas de la fenêtre : état du coffre, nombre de sessions, notifications.",
               s.show_status_bar);
  });
  settings_section("Sessions", [&] {
    setting_row("Barre au-dessus d'une session",
                "Nom, état et boutons de la session. Compacte : plus de place pour l'écran distant.",
                [&] { f.rq.changed |= segmented_choice(s.session_bar, session_bar_mode_options()); });
    switch_row(f, "Barre de titre des volets",
               "En mosaïque, chaque volet garde une fine barre avec son nom et ses boutons.", s.pane_headers);
    switch_row(f, "Rouvrir les sessions au démarrage",
               "Au lancement suivant, les sessions ouvertes à la fermeture sont rouvertes dans leur disposition.",
               s.reopen_sessions);
    switch_row(f, "Barre de contrôle en plein écran",
               "En plein écran, amener la souris en haut de l'écran affiche la barre pour quitter ou changer de "
               "disposition.",
               s.fullscreen_bar);
  });
  icon_note(glyph_text(glyph::info), palette().accent,
            "Astuce : glissez un onglet sur une session pour scinder l'écran ; faites glisser la séparation entre deux "
            "volets pour les redimensionner.");
}

}  // namespace calv
