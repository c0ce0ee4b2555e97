// The cards of Bureau à distance and of Terminal, VNC et Web: the switches the RDP command
// line reads, the outside programs sessions run, the terminal logs and what was detected.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "app/housekeeping/log_folder.hpp"
#include "app/open_with.hpp"
#include "app/settings/settings_cards.hpp"
#include "app/settings/settings_controls.hpp"
#include "launch/program_probes.hpp"
#include "launch/rustdesk_launch.hpp"
#include "model/helpers.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// Starts with a space because rustdesk_row_text appends it right after the full stop of its own
// sentence.
constexpr std::string_view kRustDeskServer =
    " Le serveur (public par défaut, ou le vôtre) se règle dans RustDesk › Paramètres › Réseau.";
// One constant for the text shown and the text copied, so that the two cannot differ.
constexpr std::string_view kFreeRdpCommand = "sudo apt install freerdp3-x11";


// A program typed by hand or picked with the file chooser.
void program_row(SettingsFrame& f, std::string_view label, std::string_view description, std::string& field,
                 std::string_view browse_label, std::uint8_t picker, std::string_view hint) {
  // Two ways to fill `field`: typing changes it here and raises f.rq.changed, while the button
  // only leaves the `picker` value in f.rq.file_picker.
  setting_row(label, description, [&] {
    // The button is drawn before the text field because its width is needed to size the field.
    const Response b = path_field(false);
    if (f.view.ui) register_ui_element(*f.view.ui, browse_label, b.rect());
    if (b.clicked) f.rq.file_picker = picker;
    // The field takes what the control column has left beside the button.
    const float w = region_width();
    const float left = w - setting_row_label_width(w) - pt(12) - (b.max.x - b.min.x) - pt(8);
    // Dividing by pt(1) takes the UI scale back out. With pt(1) = 1, w = 600, a label width of 300
    // and a button 100 wide, left is 600 - 300 - 12 - 100 - 8 = 180; a narrow window, even with a
    // negative remainder, still gets 80.
    f.rq.changed |= text_field(field, hint, label, std::max(80.0f, left / pt(1))).changed;
  });
}

}  // namespace

void show_remote_desktop_page(SettingsFrame& f) {
  Settings& s = f.s;
  settings_section("Redirections", [&] {
    switch_row(f, "Presse-papiers partagé", "Copier / coller entre ce poste et la session distante.", s.rdp_clipboard);
    switch_row(f, "Lecteurs locaux", "Votre dossier personnel est accessible depuis la session.", s.rdp_drives);
  });
  settings_section("Sécurité", [&] {
    switch_row(f, "Vérifier l'identité du serveur",
               "Recommandé. Désactivé, la connexion se fait même si le certificat du serveur ne peut pas être vérifié.",
               s.rdp_cert_warning);
  });
  settings_section("Client", [&] {
    // Without a probe to ask, the card keeps its title and shows no row.
    if (!f.view.freerdp) return;
    // The two levels of optional differ: an empty outer one means the search has not answered yet,
    // an empty inner one that it ended without finding FreeRDP.
    const std::optional<std::optional<FreeRdpProgram>> answer = f.view.freerdp->answer();
    if (!answer) {
      // Found within moments: the card fills in a later frame.
      request_ui_repaint();
      return;
    }
    if (const std::optional<FreeRdpProgram>& found = *answer) {
      setting_row("FreeRDP", freerdp_row_text(*found), [&] { row_icon(glyph::check, palette().ok); });
    } else {
      setting_row("FreeRDP introuvable",
                  fmt::format("Nécessaire pour le bureau à distance. Debian / Ubuntu : {}", kFreeRdpCommand), [&] {
                    // ImGui wants a null-terminated string, which a string_view does not promise;
                    // the temporary string provides it and lives until the call returns.
                    if (secondary_button("Copier la commande").clicked)
                      ImGui::SetClipboardText(std::string(kFreeRdpCommand).c_str());
                  });
    }
  });
}

std::string freerdp_row_text(const FreeRdpProgram& found) {
  return fmt::format("Version {} détectée : {}", found.major, found.program);
}

// A program found with leading arguments is reported as the Flatpak one, without its command;
// otherwise the program itself is named. Both texts end with the note about the server.
std::string rustdesk_row_text(std::string_view configured) {
  std::optional<RustDeskProgram> rd = find_rustdesk(configured);
  if (!rd)
    return "RustDesk n'est pas installé : téléchargez-le sur https://rustdesk.com (paquet .deb sous Debian), ou "
           "indiquez son programme ici.";
  if (!rd->leading.empty()) return fmt::format("Utilisé : RustDesk (Flatpak).{}", kRustDeskServer);
  return fmt::format("Utilisé : {}.{}", rd->program, kRustDeskServer);
}

void show_terminal_page(SettingsFrame& f) {
  Settings& s = f.s;
  const Palette p = palette();
  settings_section("SSH", [&] {
    program_row(f, "Client SSH", "Programme lancé dans le terminal intégré (ssh par défaut).", s.ssh_client,
                "Parcourir le client SSH", picker_kind::SshClient, "ssh");
  });
  settings_section("Journal des sessions", [&] {
    switch_row(f, "Enregistrer les sessions terminal",
               "Ce qu'affichent les sessions SSH, Telnet et ligne de commande est écrit dans un fichier texte par "
               "session (traçabilité). Les mots de passe tapés ne s'affichent pas et ne sont donc pas enregistrés.",
               s.term_log);
    // Asked again each time the page is drawn, so the path shown follows a change of folder or
    // data file.
    const std::filesystem::path folder = log_folder(s, f.view.data_file);
    setting_row("Dossier des journaux", folder.string(), [&] {
      if (secondary_button("Ouvrir").clicked) {
        std::error_code ec;
        // The error_code overload returns instead of throwing, so a folder that cannot be created
        // does not break the frame.
        std::filesystem::create_directories(folder, ec);  // xdg-open reports a folder still missing
        open_with_xdg_open(folder.string());
      }
      const Response change = secondary_button(fmt::format("{}  Changer…", glyph_text(glyph::folder_open)));
      if (f.view.ui) register_ui_element(*f.view.ui, "Changer le dossier des journaux", change.rect());
      if (change.clicked) f.rq.file_picker = picker_kind::LogFolder;
      // Trimmed first, so a folder made only of spaces counts as unset and the reset button is not
      // offered.
      if (!trim_white(s.term_log_dir).empty()) {
        const Response back = secondary_button("Par défaut");
        if (back.hovered) ImGui::SetTooltip("Revenir au dossier par défaut");
        if (back.clicked) {
          // Emptied rather than filled with the default path, so log_folder goes on working out
          // the folder itself.
          s.term_log_dir.clear();
          f.rq.changed = true;
        }
      }
    });
  });
  settings_section("Assistance RustDesk", [&] {
    // The description runs find_rustdesk anew each time the page is drawn, with the path as typed
    // so far.
    program_row(f, "Programme RustDesk", rustdesk_row_text(s.rustdesk_path), s.rustdesk_path,
                "Parcourir le programme RustDesk", picker_kind::RustDeskProgram, "détection automatique");
  });
  settings_section("VNC", [&] {
    program_row(f, "Visionneuse VNC", "Laissez vide pour la visionneuse intégrée, ou indiquez un programme externe.",
                s.vnc_viewer, "Parcourir la visionneuse VNC", picker_kind::VncViewer, "visionneuse intégrée");
  });
  settings_section("Pages web", [&] {
    switch_row(f, "Copier le mot de passe à l'ouverture",
               "Le mot de passe de l'entrée est placé dans le presse-papiers pour être collé dans la page.",
               s.copy_password_on_open);
    // getenv gives null when PATH is unset, and building a string or a view from a null pointer is
    // undefined, hence the fallback to "".
    const char* path = std::getenv("PATH");
    const std::optional<std::string> browser = find_chromium_browser(path ? path : "");
    const std::string text =
        browser ? fmt::format("Les pages s'ouvrent intégrées à l'onglet avec {}.", *browser)
                : std::string("Aucun navigateur Chromium (Chrome, Chromium, Edge, Brave) : les pages s'ouvrent dans "
                              "votre navigateur par défaut.");
    setting_row("Navigateur intégré", text, [&] {
      if (browser) {
        row_icon(glyph::check, p.ok);
      } else {
        row_icon(glyph::info, p.warn);
      }
    });
  });
}

}  // namespace calv
