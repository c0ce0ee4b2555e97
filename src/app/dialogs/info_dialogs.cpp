/*
 * Draws the informing dialogs and the request to let a program drive the window, one frame per
 * call. Each function hands a body to dialog_frame, which returns whether the dialog is to close;
 * wishes that go beyond closing, such as switching AI control or deciding on a program, travel
 * back in an answer for the caller to carry out. The shortcut tables are constant data, used both
 * by the shortcuts dialog and by shortcut_groups. Bordered lists in three of the dialogs share
 * framed_rows, which takes its width from the current region width.
 */
#include "app/dialogs/info_dialogs.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "model/entry.hpp"
#include "app/dialogs/entry_editor.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

using Row = std::pair<std::string_view, std::string_view>;
constexpr Row kEntries[] = {
    {"Entrée / double-clic", "Ouvrir la session dans un onglet"},
    {"F2", "Modifier"},
    {"Ctrl+N", "Nouvelle entrée"},
    {"Ctrl+D", "Dupliquer"},
    {"Suppr", "Supprimer"},
    {"Ctrl+F", "Rechercher"},
};
constexpr Row kView[] = {
    {"F11", "Plein écran de la session (ou de la fenêtre)"},
    {"Ctrl+B", "Afficher / masquer la navigation"},
    {"Ctrl+F1", "Réduire / afficher le ruban"},
    {"Ctrl+Maj+H", "Épurer l'interface / tout afficher"},
    {"Glisser un onglet", "Scinder l'écran (mosaïque)"},
    {"Double-clic sur un volet", "L'agrandir / revenir à la mosaïque"},
    {"Ctrl+molette / Ctrl + +/-", "Zoom de l'interface"},
};
constexpr Row kSessions[] = {
    {"Clic milieu sur un onglet", "Fermer la session"},
    {"Ctrl+L", "Verrouiller le coffre"},
    {"Sélection + Ctrl+C", "Copier (sans sélection : interrompre)"},
    {"Ctrl+V / clic droit", "Coller"},
    {"Maj+Pg.Préc / molette", "Historique"},
};
// The groups hold spans over the arrays above, not copies, so those arrays must keep static
// storage. A new row appears in the dialog without any change to the drawing code.
constexpr ShortcutGroup kGroups[] = {
    {"Entrées", kEntries},
    {"Affichage", kView},
    {"Sessions et terminal", kSessions},
};

// The card's header, its margins and a margin to the screen's edges, in points: what the
// shortcuts' body leaves of the screen's height.
constexpr float kShortcutsChrome = 150;

Rgba darkened(Rgba c, float f) {
  return Rgba{static_cast<std::uint8_t>(c.r * f), static_cast<std::uint8_t>(c.g * f), static_cast<std::uint8_t>(c.b * f), c.a};
}

// A framed block of rows separated by lines; `row(i)` draws row i.
void framed_rows(std::size_t n, const std::function<void(std::size_t)>& row) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The corner is taken before anything is drawn; the bottom is known only once the rows have been
  // laid out, so they are grouped and the group's rectangle is read afterwards.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float w = region_width();
  ImGui::BeginGroup();
  for (std::size_t i = 0; i < n; ++i) {
    // A line goes above each row but the first: five rows get four lines, and a single row gets
    // only the frame.
    if (i) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      dl->AddLine(ImVec2(top.x, at.y), ImVec2(top.x + w, at.y), col(darkened(p.border, 0.7f)), pt(1));
    }
    row(i);
  }
  ImGui::EndGroup();
  const ImVec2 bottom = ImGui::GetItemRectMax();
  // The right edge comes from the region width and not from the group's rectangle, so rows with
  // short content still get a frame of full width, in line with the separators.
  dl->AddRect(top, ImVec2(top.x + w, bottom.y), col(p.border), pt(8), 0, pt(1));
}

// Without a colour the palette is read at the time of the call, so the heading follows the palette
// in force in that frame.
void heading(std::string_view text, float size = 13, std::optional<Rgba> colour = std::nullopt) {
  semibold_text(text, size, colour.value_or(palette().text));
}

}  // namespace

// The span refers to static data and stays valid for the whole run.
std::span<const ShortcutGroup> shortcut_groups() { return kGroups; }

bool show_shortcuts_dialog() {
  const Palette p = palette();
  // The local string does not hide the namespace of the same name: before `::`, C++ looks up only
  // namespaces, types and templates. That is why `glyph::info` still works further down in this
  // function.
  const std::string glyph = glyph_text(glyph::keyboard);
  return dialog_frame({"help", glyph, p.accent, 600, "Raccourcis clavier", "Pour aller plus vite", true}, [&] {
    // The list scrolls within the window when the window is lower than the list: the body is
    // as high as it was last frame, at most what the screen leaves below the card's header.
    ImGuiStorage* mem = ImGui::GetStateStorage();
    // The key and the storage are both obtained before BeginChild, so they belong to the dialog's
    // own window. Inside the child, the same label would give another id.
    const ImGuiID height_key = ImGui::GetID("##raccourcis_hauteur");
    const float room = std::max(pt(120), ImGui::GetIO().DisplaySize.y - pt(kShortcutsChrome));
    const float last = mem->GetFloat(height_key, 0);
    // The first frame has no measured height and takes all the room. Afterwards, content of 640
    // pixels gets 640 when the room is 900, but 500 with scrolling when the room is 500.
    ImGui::BeginChild("##raccourcis_corps", ImVec2(0, last > 0 ? std::min(last, room) : room));
    // framed_rows draws to the region width, so it is set to what the child really offers, and
    // popped before the child ends.
    push_region_width(std::max(1.0f, ImGui::GetContentRegionAvail().x));
    ImGui::PushTextWrapPos(0.0f);
    for (const ShortcutGroup& g : kGroups) {
      ImGui::Dummy(pt(1, 6));
      heading(g.title);
      framed_rows(g.rows.size(), [&](std::size_t i) {
        // The action takes the row's title place and the key is drawn as its control, the reverse
        // of the order in the table.
        setting_row(g.rows[i].second, "", [&] { label(g.rows[i].first, FontFamily::Monospace, 13, p.text); });
      });
      ImGui::Dummy(pt(1, 10));
    }
    icon_note(glyph_text(glyph::info), p.accent,
              "Quand un bureau à distance ou une page web a le focus, le clavier est envoyé à la session : cliquez "
              "sur l'interface pour revenir aux raccourcis.");
    ImGui::PopTextWrapPos();
    pop_region_width();
    // The cursor position includes the scroll offset, so the measured height does not change while
    // the list is scrolled.
    const float content = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    // The new height only takes effect in the next frame, hence the repaint request. The
    // half-pixel tolerance keeps rounding differences from requesting repaints without end.
    if (std::abs(content - last) > 0.5f) {
      mem->SetFloat(height_key, content);
      request_ui_repaint();
    }
  });
}

bool show_about_dialog() {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::monitor);
  return dialog_frame({"about", glyph, p.accent, 520, "Calvanesse", "Version 0.12.4", true}, [&] {
    label("Toutes les sessions s'ouvrent dans des onglets de l'application, seules ou en mosaïque :",
          FontFamily::Proportional, 14, p.text, true);
    ImGui::Dummy(pt(1, 12));
    heading("Types de sessions", 13, p.text_weak);
    ImGui::Dummy(pt(1, 2));
    // Glyph and colour are looked up by kind through the entry editor's functions, so a change
    // made there shows here too.
    static constexpr std::pair<EntryKind, std::string_view> kTypes[] = {
        {EntryKind::Rdp, "Bureau à distance : FreeRDP intégré à l'onglet"},
        {EntryKind::Ssh, "SSH, PowerShell, ligne de commande : terminal intégré"},
        {EntryKind::Telnet, "Telnet : client et terminal intégrés"},
        {EntryKind::Vnc, "VNC : visionneuse intégrée (Raw, CopyRect, Hextile)"},
        {EntryKind::Web, "Web : Chromium / Chrome intégré, profil privé temporaire"},
    };
    framed_rows(std::size(kTypes), [&](std::size_t i) {
      ImGui::Dummy(pt(1, 4));
      // An empty item 6 points wide followed by SameLine without spacing indents the tile from the
      // frame's left edge.
      ImGui::Dummy(pt(6, 1));
      ImGui::SameLine(0, 0);
      icon_tile(glyph_text(kind_glyph(kTypes[i].first)), kind_colour(kTypes[i].first));
      ImGui::SameLine(0, pt(10));
      label(kTypes[i].second, FontFamily::Proportional, 14, p.text);
      ImGui::Dummy(pt(1, 4));
    });
    ImGui::Dummy(pt(1, 10));
    label("Système : linux · icônes Phosphor (licence MIT)", FontFamily::Proportional, 12, p.text_weak);
  });
}

std::string mcp_register_command(std::string_view exe_path) {
  // The double quotes keep a path with spaces as one argument: `/opt/my app/calv` is passed whole,
  // and `--mcp` follows as a separate one.
  return fmt::format("claude mcp add connexions -- \"{}\" --mcp", exe_path);
}

AiHelpAnswer show_ai_help_dialog(bool ai_enabled, const std::string& command) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::robot);
  AiHelpAnswer answer;
  answer.closed = dialog_frame(
      {"ai_help", glyph, p.magenta, 600, "Pilotage par IA", "Une IA pilote la fenêtre avec un pointeur et un clavier virtuels", true},
      [&] {
        label("Une IA (par exemple Claude Code) peut piloter cette fenêtre : votre souris et votre clavier restent "
              "libres pour votre travail.",
              FontFamily::Proportional, 14, p.text, true);
        ImGui::Dummy(pt(1, 10));
        heading("État");
        framed_rows(1, [&](std::size_t) {
          setting_row(ai_enabled ? "Activé : une IA autorisée peut piloter la fenêtre." : "Désactivé.", "", [&] {
            // The switch is told apart by the address it edits: one that stays the same
            // from frame to frame.
            static bool shown;
            // Overwritten from the real setting in each frame: a click does not flip the switch by
            // itself, it moves once the caller has applied the request and passes the new state.
            shown = ai_enabled;
            if (ui_switch(&shown).clicked) answer.set_ai_control = !ai_enabled;
          });
        });
        ImGui::Dummy(pt(1, 16));
        heading("Connecter Claude Code (une fois)");
        std::string shown = command;  // edits are not kept
        text_field(shown, "", "commande_mcp", kFieldFullWidth);
        ImGui::Dummy(pt(1, 6));
        // Copies the original command and not the text in the field, so an accidental edit there
        // cannot reach the clipboard.
        if (secondary_button("Copier la commande").clicked) ImGui::SetClipboardText(command.c_str());
        heading("Sécurité");
        ImGui::Dummy(pt(1, 8));
        for (std::string_view note :
             {"Accès réservé à ce poste (adresse locale) et protégé par un jeton aléatoire stocké dans votre profil.",
              "Les mots de passe ne sont jamais transmis par les commandes de l'IA ; elle voit toutefois ce qui est "
              "affiché à l'écran.",
              "Chaque action de l'IA apparaît avec un pointeur rose « IA » et les actions importantes sont journalisées.",
              "Désactivez le pilotage quand vous ne l'utilisez pas."})
          icon_note(glyph_text(glyph::check), p.ok, note);
        ImGui::Dummy(pt(1, 8));
      });
  return answer;
}

AiHelloAnswer show_ai_hello_dialog(std::string_view label_text, std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::robot);
  AiHelloAnswer answer;
  // Closing is reported apart from the decision and does not set one here; the caller has to
  // settle what a closed dialog means for the waiting program.
  answer.closed = dialog_frame(
      {"ai_hello", glyph, p.magenta, 520, "Pilotage par IA", "Un programme demande à piloter l'application", false}, [&] {
        label(label_text, FontFamily::Proportional, 14, p.text, true);
        ImGui::Dummy(pt(1, 4));
        icon_note(glyph_text(glyph::warning), p.warn,
                  "S'il est autorisé, il pourra voir la fenêtre, cliquer et ouvrir des sessions (jamais lire les mots "
                  "de passe). N'acceptez que si vous venez de lancer une IA.");
        const std::vector<DialogButton> row = rows::ai_hello();
        answer.decision = decision_of(dialog_buttons(row, elements));
      });
  return answer;
}

}  // namespace calv
