// The cards of Données et réseau: the whole-set export and import, the backup destinations,
// where the data file lives, its automatic copies, the imports and the JSON transfer, and the
// reachability tests.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/backup_ui/backup_dialogs.hpp"
#include "app/open_with.hpp"
#include "app/settings/settings_cards.hpp"
#include "app/settings/settings_controls.hpp"
#include "model/helpers.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// Also the threshold for the row that unfolds the list: with three copies or fewer,
// show_automatic_copies draws no such row.
constexpr std::size_t kCopiesShown = 3;

// The "Ajouter…" menu: its order and the kind each row gives.
constexpr TargetKind kMenuKinds[] = {TargetKind::Folder, TargetKind::Rclone, TargetKind::WebDav,
                                     TargetKind::Sftp,   TargetKind::Ftp,    TargetKind::S3};
// Row i must describe kMenuKinds[i]: the menu returns only the row picked, so picking row 3, SFTP,
// reads kMenuKinds[3]. A row added here needs its kind at the same place there.
constexpr std::string_view kMenuItems[] = {
    "Dossier (NAS partagé, disque USB, dossier synchronisé)",
    "rclone (Google Drive, OneDrive, Dropbox, SMB, NAS… : tout remote rclone)",
    "WebDAV (Nextcloud, Synology, QNAP…)",
    "SFTP (NAS ou serveur en SSH)",
    "FTP / FTPS",
    "Stockage S3 (MinIO, Synology C2, Backblaze, AWS)"};

void show_full_export(SettingsFrame& f) {
  settings_section("Export et import complets", [&] {
    setting_row("Exporter tout",
                "Un seul fichier .calvanesse avec tout le contenu (identifiants compris), chiffré par un mot de passe de "
                "votre choix ou en clair.",
                [&] {
                  if (secondary_button(fmt::format("{}  Exporter…", glyph_text(glyph::upload_simple))).clicked)
                    f.rq.export_all = true;
                });
    setting_row("Importer une sauvegarde Calvanesse",
                "Un fichier .calvanesse (export, sauvegarde automatique ou d'une destination) : ajouter ses entrées, ou "
                "tout restaurer.",
                [&] {
                  if (secondary_button(fmt::format("{}  Importer…", glyph_text(glyph::download_simple))).clicked)
                    f.rq.import_all = true;
                });
  });
}

// `running` holds the ids of the targets with a backup under way; a row whose id is in it shows as
// busy whatever its last result was.
void show_destinations(SettingsFrame& f, const std::vector<std::uint64_t>& running) {
  settings_section("Sauvegardes externes (NAS, cloud…)", [&] {
    setting_row("Destinations",
                "Copie chiffrée envoyée à la demande, à la fermeture, chaque jour ou chaque semaine.", [&] {
                  if (auto k = menu_button("Ajouter…", "ajout_destination", kMenuItems))
                    f.rq.new_target_kind = kMenuKinds[*k];
                });
    if (f.s.backup_targets.empty()) {
      label("Aucune destination : seules les sauvegardes automatiques locales existent.", FontFamily::Proportional, 13,
            palette().text_weak);
      ImGui::Dummy(pt(1, 8));
      // Ends this section's lambda only; show_data_page goes on to the next card.
      return;
    }
    for (const Target& t : f.s.backup_targets) {
      // Every destination has the same three captions, so without an id of its own per row ImGui
      // would take the buttons of two rows for the same widget.
      ImGui::PushID(static_cast<int>(t.id));
      const bool busy = std::find(running.begin(), running.end(), t.id) != running.end();
      const std::string description = fmt::format("{} · {} · {}", target_kind_label(t.kind),
                                                  schedule_label(t.schedule), destination_status(t, busy));
      setting_row(t.name, description, [&] {
        if (secondary_button("Modifier…").clicked) f.rq.edit_target = t.id;
        const Response restore = secondary_button("Restaurer…");
        if (restore.hovered) ImGui::SetTooltip("Télécharger la dernière sauvegarde et la restaurer (confirmation demandée)");
        // The request carries the id, not a reference to the element of backup_targets.
        if (restore.clicked) f.rq.restore_from_target = t.id;
        const Response now = secondary_button("Sauvegarder");
        if (now.hovered) ImGui::SetTooltip("Envoyer une sauvegarde maintenant");
        if (now.clicked) f.rq.backup_now = t.id;
      });
      ImGui::PopID();
    }
  });
}

void show_data_file(SettingsFrame& f) {
  settings_section("Fichier de données", [&] {
    setting_row("Emplacement", f.view.data_path_text, [&] {
      // Without a data file the row keeps its text and loses its button.
      if (!f.view.data_file) return;
      // The button comes first in the condition because calling it is what draws it; the path is
      // tested only on a click. A bare file name has no parent path and opens nothing.
      if (secondary_button("Ouvrir le dossier").clicked && f.view.data_file->has_parent_path())
        open_with_xdg_open(f.view.data_file->parent_path().string());
    });
  });
}

void show_automatic_copies(SettingsFrame& f) {
  settings_section("Sauvegardes automatiques", [&] {
    setting_row("Copies du coffre",
                "Une copie est faite au premier enregistrement de chaque lancement ; les 10 plus récentes sont gardées "
                "(chiffrées si le coffre l'est).",
                [&] {
                  // Here the file is tested first, so that without one the button is not even
                  // drawn.
                  if (f.view.data_file && secondary_button("Sauvegarder maintenant").clicked)
                    f.rq.backup_data_file = true;
                });
    const std::vector<BackupInfo>& copies = f.view.automatic_copies;
    // With 7 copies, 3 rows are shown while folded and 7 once unfolded; with 2 copies, both are
    // shown either way.
    const std::size_t shown = f.view.show_all_copies ? copies.size() : std::min(copies.size(), kCopiesShown);
    for (std::size_t i = 0; i < shown; ++i) {
      ImGui::PushID(static_cast<int>(i));
      const BackupInfo& c = copies[i];
      // The filled mark goes to the first element, so it follows the order of automatic_copies,
      // which is not sorted here.
      setting_row(fmt::format("{}  {}", i == 0 ? "●" : "○", c.label), fmt::format("{} Ko", size_in_kib(c.size)), [&] {
        if (secondary_button("Restaurer…").clicked) f.rq.restore_copy = CopyChoice{c.path, c.label};
      });
      ImGui::PopID();
    }
    // Tests the full count rather than `shown`, so the row stays once the list is unfolded and can
    // fold it again. With 7 copies the caption goes from "Afficher les 7 sauvegardes" to "Afficher
    // moins".
    if (copies.size() > kCopiesShown) {
      setting_row("", "", [&] {
        const std::string caption =
            f.view.show_all_copies ? std::string("Afficher moins") : fmt::format("Afficher les {} sauvegardes", copies.size());
        if (secondary_button(caption).clicked) f.rq.toggle_all_copies = true;
      });
    }
  });
}

void show_import_export(SettingsFrame& f) {
  settings_section("Import et export", [&] {
    setting_row("Importer des sessions",
                "Reprendre les sessions d'un autre outil : BeyondTrust, mRemoteNG, MobaXterm, PuTTY, Remmina, OpenSSH ou "
                "fichiers .rdp.",
                [&] {
                  const Response b = secondary_button(fmt::format("{}  Importer  {}", glyph_text(glyph::download_simple),
                                                                  glyph_text(glyph::caret_down)));
                  if (f.view.ui) register_ui_element(*f.view.ui, "Importer (paramètres)", b.rect());
                  // Called on every frame, not just on a click: an ImGui popup has to be submitted
                  // each frame for as long as it is open.
                  if (auto chosen = import_menu_popup(b, "settings_import"))
                    f.rq.import_kind = static_cast<std::uint8_t>(*chosen);
                });
    setting_row("Transfert entre postes",
                "Copier les entrées de ce logiciel vers un autre poste, par un fichier JSON (avec ou sans les mots de "
                "passe).",
                [&] {
                  const Response in = secondary_button("Importer…");
                  // Registered under a name that tells it from the other import buttons of the
                  // page.
                  if (f.view.ui) register_ui_element(*f.view.ui, "Importer un export JSON", in.rect());
                  // 1 asks for an import and 0 for an export, so 0 is a real request here and
                  // cannot stand for no request.
                  if (in.clicked) f.rq.transfer_mode = 1;
                  const Response out = secondary_button("Exporter…");
                  if (f.view.ui) register_ui_element(*f.view.ui, "Exporter en JSON", out.rect());
                  if (out.clicked) f.rq.transfer_mode = 0;
                });
  });
}

void show_network(SettingsFrame& f) {
  Settings& s = f.s;
  settings_section("Réseau", [&] {
    setting_row("Délai du test de connexion", "Temps maximal d'attente quand on teste si un serveur répond.",
                [&] { f.rq.changed |= number_setting(s.connect_timeout_ms, 50, 30000, "%lld ms"); });
    setting_row("Surveillance des serveurs",
                "Teste toutes les connexions à intervalle régulier (pastilles dans l'arborescence) et signale un serveur "
                "qui ne répond plus ou qui répond de nouveau.",
                [&] {
                  // Read before the switch, which may flip s.monitor: the interval field drawn
                  // after it uses the state the frame began with and follows the flip on the next
                  // frame.
                  const bool on = s.monitor;
                  if (ui_switch(&s.monitor).changed) {
                    f.rq.changed = true;
                    // Set for a flip of the switch only; a new interval is reported through
                    // f.rq.changed alone.
                    f.restart_monitoring = true;
                  }
                  f.rq.changed |= number_setting(s.monitor_minutes, 1, 1440, "toutes les %lld min", on, 150);
                });
  });
}

}  // namespace


// The order of the tests matters: a running backup hides the last result, and last == 0 means
// never sent, so last_ok is read only once there is a result. A failure shows its date and the
// message cut to a length of 40.
std::string destination_status(const Target& t, bool running) {
  if (running) return "en cours…";
  if (t.last == 0) return "jamais envoyée";
  if (t.last_ok) return fmt::format("✓ {}", format_local_time(t.last));
  return fmt::format("✗ échec le {} : {}", format_local_time(t.last), truncate_with_ellipsis(t.last_msg, 40));
}

void show_data_page(SettingsFrame& f) {
  show_full_export(f);
  show_destinations(f, f.view.backups_running);
  show_data_file(f);
  show_automatic_copies(f);
  show_import_export(f);
  show_network(f);
}

}  // namespace calv
