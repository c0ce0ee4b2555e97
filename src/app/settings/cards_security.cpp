// The cards of Sécurité: the master password and the locks, the password delays, what an AI
// may do, what sessions record, and the activity log and session files. The five security
// switches are drawn on a copy: a flip asks for the change, which the window applies and
// journals once the cards are drawn.
#include <fmt/format.h>
#include <imgui.h>

#include "app/settings/settings_cards.hpp"
#include "app/settings/settings_controls.hpp"
#include "launch/program_probes.hpp"
#include "model/activity_log.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// Row i is the value stored in record_mode, so these captions must keep the order of the
// record_mode constants.
constexpr std::string_view kRecordModes[] = {"Non", "Terminaux seulement", "Terminaux + images", "Terminaux + vidéo"};


// A security switch: shows the setting, asks for the flip and leaves the setting as it was.
// The switch is drawn on the setting itself so that it keeps its place (and its click) from
// one frame to the next.
void toggle_row(SettingsFrame& f, std::string_view label, std::string_view description, std::string_view key,
                bool& field, std::string_view second_label = {}) {
  setting_row(label, description, [&] {
    // The switch flips `field` itself, so the value is saved first and put back at the end.
    // Switching false to true queues {key, true} and leaves the setting false until the request is
    // applied. f.rq.changed is not raised, as nothing has changed yet.
    const bool current = field;
    const Response r = ui_switch(&field);
    // The extra name is optional: an empty one, or a view without a UI list, registers nothing.
    if (!second_label.empty() && f.view.ui) register_ui_element(*f.view.ui, second_label, r.rect());
    // Must run before the restore below, since `field` holds the wanted value only until then.
    if (r.changed) f.rq.security_toggles.push_back(SecurityToggle{key, field});
    field = current;
  });
}

// The rectangle of the control drawn last, entered in the App's list under a second name.
void register_last(SettingsFrame& f, std::string_view label) {
  // ImGui's last-item rectangle is overwritten by the next widget, so callers invoke this right
  // after the control it names.
  if (f.view.ui)
    register_ui_element(*f.view.ui, label, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

}  // namespace

// The text depends on ffmpeg only in video mode. Modes from kTerminalsVideo up share the video
// text, and whatever matches neither test, recording switched off included, gets the terminals
// text.
std::string record_interval_text(std::uint8_t mode, bool ffmpeg) {
  if (mode == record_mode::kTerminalsImages)
    return "Bureau à distance et VNC : une image quand l'écran a changé, au plus une par intervalle (quelques Mo par "
           "heure).";
  // A missing ffmpeg changes the text only; the stored mode keeps its video value.
  if (mode >= record_mode::kTerminalsVideo)
    return ffmpeg ? "Bureau à distance et VNC : vidéo complète à 4 images par seconde (fichiers .mkv, non chiffrés, "
                    "plusieurs dizaines de Mo par heure)."
                  : "Vidéo : ffmpeg n'est pas installé sur ce poste, des images seront enregistrées à la place.";
  return "Terminaux : quelques Ko par session. Bureau à distance et VNC : rien.";
}

// A new switch whose flip must be journaled belongs in toggle_row; switch_row would write the
// setting at once and raise f.rq.changed, without queuing a SecurityToggle.
void show_security_page(SettingsFrame& f) {
  Settings& s = f.s;
  const Palette p = palette();
  settings_section("Coffre", [&] {
    // Read once so that the text, the button and the icon of the row agree within a frame.
    const bool enc = f.view.encrypted;
    setting_row("Mot de passe maître",
                enc ? "Le coffre est chiffré (Argon2id + XChaCha20-Poly1305, clé de 256 bits, résistant aux ordinateurs "
                      "quantiques)."
                    : "Le coffre n'est pas protégé : les mots de passe sont enregistrés en clair.",
                [&] {
                  if (secondary_button(enc ? "Changer…" : "Définir…").clicked) f.rq.open_master_password = true;
                  row_icon(enc ? glyph::lock : glyph::lock_open, enc ? p.ok : p.warn);
                });
    setting_row("Verrouillage automatique", "Verrouille le coffre quand le poste est inactif depuis le délai choisi.",
                [&] {
                  // The number is drawn before the switch and receives the flag as it stood at the
                  // start of the row, so a flip reaches it on the next frame.
                  f.rq.changed |= number_setting(s.auto_lock_minutes, 1, 1440, "%lld min", s.auto_lock_on_idle);
                  f.rq.changed |= ui_switch(&s.auto_lock_on_idle).changed;
                });
    switch_row(f, "Verrouiller à la sortie de veille",
               "Le coffre est verrouillé quand l'ordinateur sort de veille ou d'hibernation (les sessions restent "
               "ouvertes, masquées).",
               s.lock_on_sleep);
  });
  settings_section("Mots de passe", [&] {
    // The range starts at 0, the value the description gives as never clearing; the next row
    // starts at 1, so it offers no such setting.
    setting_row("Effacer le presse-papiers après",
                "Un mot de passe copié est effacé après ce délai (0 = jamais). Maj enfoncée en copiant : pas "
                "d'effacement.",
                [&] { f.rq.changed |= number_setting(s.clipboard_clear_seconds, 0, 300, "%lld s"); });
    setting_row("Masquer un mot de passe affiché après",
                "Un mot de passe rendu visible est de nouveau masqué après ce délai.",
                [&] { f.rq.changed |= number_setting(s.view_password_seconds, 1, 720, "%lld s"); });
  });
  settings_section("Pilotage par IA", [&] {
    toggle_row(f, "Accepter chaque programme",
               "Un programme qui se connecte pour piloter l'application doit d'abord être accepté ici (son nom est "
               "affiché). Sans cela, tout programme lancé sur votre session pourrait la piloter.",
               "ai_confirm_clients", s.ai_confirm_clients);
    toggle_row(f, "L'IA peut voir et copier les mots de passe",
               "Afficher, copier dans le presse-papiers et lire les mots de passe (commande get_credentials). Chaque "
               "lecture est inscrite au journal. À n'activer que pour une IA de confiance.",
               "ai_allow_passwords", s.ai_allow_passwords);
    toggle_row(f, "L'IA peut accéder aux entrées sensibles et critiques",
               "Les ouvrir sans votre accord (ni motif, ni mot de passe maître), les modifier, en capturer l'écran. "
               "Chaque accès est inscrit au journal.",
               "ai_allow_sensitive", s.ai_allow_sensitive);
  });
  settings_section("Enregistrement des sessions", [&] {
    setting_row("Enregistrer",
                "Rejouables dans Affichage › Enregistrements ; chiffrés avec le coffre s'il a un mot de passe maître. "
                "Les entrées sensibles sont enregistrées dans tous les cas (images au moins), sauf si « Toujours "
                "enregistrer les entrées sensibles » est coupé.",
                [&] {
                  const std::vector<std::string> labels(std::begin(kRecordModes), std::end(kRecordModes));
                  // Keeps the index within the four captions: a stored 7 is shown as row 3, and
                  // the setting itself keeps 7 until a row is picked.
                  const std::size_t current = std::min<std::size_t>(s.record_mode, 3);
                  if (auto picked = choice_list("enregistrer", current, labels)) {
                    s.record_mode = static_cast<std::uint8_t>(*picked);
                    f.rq.changed = true;
                  }
                });
    const bool video = s.record_mode >= record_mode::kTerminalsVideo;
    // The && runs the ffmpeg probe only in video mode, since this line is evaluated each time the
    // page is drawn; in the other modes false is passed and record_interval_text does not look at
    // it.
    setting_row("Intervalle des images", record_interval_text(s.record_mode, video && ffmpeg_available()), [&] {
      f.rq.changed |= number_setting(s.record_interval_s, 1, 600, "%lld s",
                                     s.record_mode == record_mode::kTerminalsImages);
    });
  });
  settings_section("Journaux et traçabilité", [&] {
    // Of the security switches, this one alone passes a name to register in the UI list.
    toggle_row(f, "Journal d'activité",
               "Connexions, accès, modifications, actions de l'IA. Désactivé : plus rien n'est noté (sa désactivation, "
               "elle, l'est).",
               "activity_log", s.activity_log, "Journal d'activité");
    toggle_row(f, "Toujours enregistrer les entrées sensibles",
               "Journal et enregistrement (images au moins) des sessions sensibles et critiques, quel que soit le "
               "réglage ci-dessous.",
               "record_sensitive", s.record_sensitive);
    // The limit in the text is taken from kMaxLogLines, so it stays true if the constant changes.
    setting_row("Conserver le journal d'activité",
                fmt::format("Les lignes plus anciennes sont effacées (au plus {} lignes). Le journal est rangé dans le "
                            "coffre, chiffré avec lui.",
                            kMaxLogLines),
                [&] {
                  f.rq.changed |= number_setting(s.log_keep_days, 1, 3650, "%lld j");
                  // Has to follow the number control directly: a widget drawn between them would
                  // have its own rectangle registered under this name.
                  register_last(f, "Conserver le journal d'activité");
                });
    setting_row("Conserver les journaux et enregistrements de sessions",
                "Les fichiers plus anciens sont supprimés (vérifié au démarrage puis toutes les 6 heures). Seuls les "
                "fichiers créés par l'application sont concernés.",
                [&] {
                  f.rq.changed |= number_setting(s.files_keep_days, 1, 3650, "%lld j");
                  register_last(f, "Conserver les journaux de sessions");
                });
    setting_row("Place maximale", "Au-delà, les fichiers de sessions les plus anciens sont supprimés en premier.", [&] {
      f.rq.changed |= number_setting(s.files_max_mb, 10, 100000, "%lld Mo");
      register_last(f, "Place maximale des journaux");
    });
    setting_row("Copie dans le journal du système",
                "Chaque ligne du journal d'activité est aussi envoyée au journal du système (authpriv, lisible avec "
                "journalctl). Hors de portée de l'application : vider ou modifier le coffre n'efface pas la trace.",
                [&] {
                  // An ordinary switch, written at once: unlike the toggle_row switches of this
                  // card it queues no request.
                  f.rq.changed |= ui_switch(&s.log_syslog).changed;
                  register_last(f, "Copie dans le journal du système");
                });
  });
}

}  // namespace calv
