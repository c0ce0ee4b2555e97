/*
 * Builds the command tiles of a tab from the state of the window, draws them group by group and
 * carries out their clicks. The tile functions run again on each call, so labels, glyphs and
 * enabled states follow RibbonView without being stored. show_ribbon_tab takes its titles from
 * ribbon_tabs and draws the tiles whose group equals a title; a tile whose group matches no title
 * of its tab does not appear. carry_out then either runs the tile's popup or turns a click into an
 * action, and every result goes into the caller's list.
 */
#include "app/ribbon/ribbon_groups.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <variant>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widget_context.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

using C = Command;
using Pop = RibbonPopup;

// The registration column: no second name, the label itself, or another text.
std::optional<std::string> same(std::string_view label) { return std::string(label); }

// "{text} ({shortcut})" with the command's key from the table.
std::string with_key(std::string_view text, Command command) {
  return fmt::format("{} ({})", text, command_info(command).shortcut);
}

struct TileMaker {
  // A reference, so the tile functions can take the maker by value and still fill the caller's
  // vector.
  std::vector<RibbonTile>& out;
  // A tile that gives `command`, with the table's glyph.
  void operator()(std::string_view group, std::string label, Command command, std::string_view tooltip,
                  std::optional<std::string> registered, bool enabled) const {
    const CommandInfo& info = command_info(command);
    out.push_back(RibbonTile{group, std::move(label), glyph_text(info.glyph), std::string(tooltip),
                             std::move(registered), enabled, command, Pop::None});
  }
  // A tile that opens its popup.
  void popup(std::string_view group, std::string label, char32_t glyph, std::string_view tooltip,
             std::optional<std::string> registered, bool enabled, Pop popup) const {
    // No command is set: carry_out goes by the popup alone for such a tile.
    out.push_back(RibbonTile{group, std::move(label), glyph_text(glyph), std::string(tooltip), std::move(registered),
                             enabled, std::nullopt, popup});
  }
};

// Selection facts of the "Accueil" tab.
struct Selection {
  bool selected = false, connection = false, folder = false, favourite = false;
};
Selection selection_facts(const RibbonView& v) {
  Selection s;
  // With nothing selected all the facts stay false, which disables the tiles that need an entry.
  if (!v.selected) return s;
  s.selected = true;
  s.folder = v.selected->kind == EntryKind::Folder;
  // A credential entry is selected without being a connection: it can be edited, duplicated and
  // copied from, but not opened or tested.
  s.connection = !s.folder && v.selected->kind != EntryKind::Credential;
  s.favourite = v.selected->favorite;
  return s;
}

void home_tiles(const RibbonView& v, TileMaker t) {
  const Selection s = selection_facts(v);
  // An empty tooltip, written {}, means that show_ribbon_tab attaches none.
  t.popup("Nouveau", "Nouvelle entrée", glyph::plus, {}, same("Nouvelle entrée"), true, Pop::NewEntry);
  // The second name can say more than the label: this tile reads "Dossier" and is registered as
  // "Nouveau dossier".
  t("Nouveau", "Dossier", C::NewFolder, {}, "Nouveau dossier", true);
  t("Session", "Ouvrir", C::OpenSelected, "Ouvrir dans un onglet (Entrée)", same("Ouvrir"), s.connection);
  t("Session", "Ouvrir tout", C::OpenFolderSessions, "Ouvrir toutes les sessions du dossier", same("Ouvrir tout"),
    s.folder);
  t("Entrée", "Modifier", C::EditSelected, command_info(C::EditSelected).shortcut, same("Modifier"), s.selected);
  t("Entrée", "Dupliquer", C::DuplicateSelected, command_info(C::DuplicateSelected).shortcut, same("Dupliquer"),
    s.selected && !s.folder);
  t("Entrée", "Favori", C::ToggleFavorite, {}, same("Favori"), s.selected);
  t("Entrée", "Supprimer", C::DeleteSelected, command_info(C::DeleteSelected).shortcut, same("Supprimer"),
    s.selected);
  t("Identifiants", "Attribuer", C::AssignCredentials,
    "Attribuer des identifiants à une ou plusieurs sessions, à un dossier ou à toutes", "Attribuer des identifiants",
    true);
  t("Identifiants", "Utilisateur", C::CopyUsername, "Copier le nom d'utilisateur", "Copier l'utilisateur",
    s.selected && !s.folder);
  t("Identifiants", "Mot de passe", C::CopyPassword, "Copier le mot de passe (effacement automatique)",
    "Copier le mot de passe", s.selected && !s.folder);
  t("Diagnostic", "Tester", C::TestSelected, "Tester la connexion réseau", same("Tester"), s.connection);
  t("Diagnostic", "Tester tout", C::TestAll, {}, same("Tester tout"), true);
  // A favourite shows the filled star as a character of the text font.
  for (RibbonTile& tile : t.out)
    if (tile.command == C::ToggleFavorite && s.favourite) tile.glyph = "★";
}

void view_tiles(const RibbonView& v, TileMaker t) {
  t.popup("Disposition", "Mosaïque", glyph::layout, "Afficher plusieurs sessions à la fois", same("Mosaïque"),
          v.sessions_open, Pop::Mosaic);
  t("Disposition", "Côte à côte", C::MosaicSideBySide, "Deux sessions côte à côte", same("Côte à côte"),
    v.sessions_open);
  t("Disposition", "Grille", C::MosaicGrid, "Quatre sessions en grille 2 × 2", same("Grille"), v.sessions_open);
  // Leaving needs an active mosaic, whereas the tiles that set one up need only an open session.
  t("Disposition", "Une seule", C::LeaveMosaic, "Quitter la mosaïque", "Quitter la mosaïque", v.mosaic_active);
  t.popup("Disposition", "Espaces", glyph::database,
          "Espaces de travail : enregistrer et rouvrir des sessions avec leur disposition", "Espaces de travail", true,
          Pop::Workspaces);
  t("Plein écran", "Session", C::SessionFullscreen, "Uniquement l'écran distant, sans l'interface (F11)",
    "Plein écran de la session", v.sessions_open);
  // The label follows the state while the command stays the same; with std::nullopt no second name
  // is registered.
  t("Plein écran", v.window_fullscreen ? "Quitter (fenêtre)" : "Fenêtre", C::WindowFullscreen,
    "Toute la fenêtre en plein écran, interface comprise", std::nullopt, true);
  // The registered name does not follow the label. The glyph change below acts on the last tile of
  // the list, so no tile may be inserted between the two.
  t("Interface", v.declutter_active ? "Tout afficher" : "Épurer", C::Declutter,
    with_key("Masquer / afficher le ruban, la navigation et la barre d'état d'un coup", C::Declutter),
    "Épurer l'interface", true);
  // The second state shows the open eye.
  if (v.declutter_active) t.out.back().glyph = glyph_text(glyph::eye);
  t("Interface", v.nav_visible ? "Masquer nav." : "Navigation", C::ToggleNavigation,
    with_key("Panneau de navigation", C::ToggleNavigation), std::nullopt, true);
  t.popup("Interface", "Barres", glyph::sliders, "Onglets, barre d'état, barre au-dessus des sessions",
          same("Barres"), true, Pop::Bars);
  // Each theme tile is enabled only while the other theme is applied.
  t("Thème", "Sombre", C::DarkTheme, {}, "Thème sombre", !v.dark);
  t("Thème", "Clair", C::LightTheme, {}, "Thème clair", v.dark);
  t("Arborescence", "Tout déplier", C::ExpandAll, {}, same("Tout déplier"), true);
  t("Arborescence", "Tout replier", C::CollapseAll, {}, same("Tout replier"), true);
  t("Fenêtres", "Tableau de bord", C::Dashboard, {}, std::nullopt, true);
  t("Fenêtres", "Journal", C::ActivityLog, {}, same("Journal"), true);
  t("Fenêtres", "Enregistrements", C::Recordings, {}, same("Enregistrements"), true);
  // Here the label and the registered name both follow the state, for one and the same command.
  t("Fenêtres", v.window_video ? "Arrêter la vidéo" : "Vidéo de la fenêtre", C::WindowVideo,
    "Filmer toute la fenêtre (tutoriel) : dossier Vidéos › Calvanesse",
    v.window_video ? "Arrêter la vidéo de la fenêtre" : "Vidéo de la fenêtre", true);
}

void tools_tiles(const RibbonView& v, TileMaker t) {
  t("Sécurité", "Générateur", C::PasswordGenerator, {}, "Générateur de mots de passe", true);
  t("Sécurité", "Mot de passe maître", C::MasterPassword, {}, same("Mot de passe maître"), true);
  // Enabled under the same condition that makes the strip show its own lock button.
  t("Sécurité", "Verrouiller", C::LockVault, {}, same("Verrouiller"), v.vault_key);
  t.popup("Données", "Importer", glyph::download_simple,
          "Importer les sessions d'un autre outil : BeyondTrust, mRemoteNG, MobaXterm, PuTTY…", same("Importer"),
          true, Pop::Import);
  t("Automatisation", v.ai_control_on ? "Pilotage IA (actif)" : "Pilotage IA", C::AiHelp,
    "Laisser une IA (Claude Code…) piloter cette fenêtre avec un pointeur virtuel", std::nullopt, true);
  t("Application", "Paramètres", C::OpenSettings, {}, same("Paramètres"), true);
}

void help_tiles(const RibbonView&, TileMaker t) {
  t("Aide", "Raccourcis", C::Shortcuts, {}, "Raccourcis clavier", true);
  t("Aide", "À propos", C::About, {}, same("À propos"), true);
}

// A popup below `btn`: a click on the button opens it or closes it; Escape closes it; so does
// a click outside the button, or, with `keep_on_inside_click`, outside both button and popup.
// `contents` draws the popup and returns true when it wants to close.
void ribbon_popup(const Response& btn, std::string_view id, float min_width, bool keep_on_inside_click,
                  const std::function<bool()>& contents) {
  // While the popup is shut, nothing is drawn and `contents` is not called.
  if (!own_popup_toggled_by(btn, id)) return;
  const ImGuiID pid = ImGui::GetID(id.data(), id.data() + id.size());
  ImGui::SetNextWindowPos(ImVec2(btn.min.x, btn.max.y));
  // The popup is at least as wide as its button: an 80-point button with a minimum of 300 gives
  // 300, and a minimum of 0 gives 80. The height is left to the contents.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(btn.max.x - btn.min.x, pt(min_width)), 0),
                                      ImVec2(FLT_MAX, FLT_MAX));
  // The name is built from the popup's id, so each popup has its own ImGui window; the leading ##
  // keeps the name from being displayed.
  std::string wname = fmt::format("##ribbon_popup_{:08x}", pid);
  const Palette p = palette();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col(p.surface));
  ImGui::PushStyleColor(ImGuiCol_Border, col(p.border));
  ImGui::Begin(wname.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoMove);
  // This is an ordinary ImGui window, not one of its popups, so it is raised in each frame to stay
  // above the rest.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ctx_popup_state(pid);
  bool close = contents();
  // Must be read before End, while the popup is still the current window. The flags count its
  // child windows as inside and keep the answer true while one of its controls is held down.
  const bool inside = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                             ImGuiHoveredFlags_ChildWindows);
  ImGui::End();
  ImGui::PopStyleColor(2);
  const bool released = ctx_pointer_released();
  // A release over the button is left to own_popup_toggled_by; counted here, the click that opens
  // the popup could close it at once. Without `keep_on_inside_click`, a release inside the popup
  // closes it as well.
  const bool outside_click = released && !btn.hovered && !(keep_on_inside_click && inside);
  if (close || outside_click || ctx_escape_pressed()) close_own_popup();
}

// The "Barres" popup: the four check boxes and the bar mode, shown from the settings; a change
// goes to the dispatcher with all five values.
void show_bars_menu(const Settings* settings, std::vector<Action>& actions) {
  if (!settings) return;
  const Palette p = palette();
  // The controls edit this copy, and the settings themselves stay untouched. The next frame starts
  // again from them, so a change lasts only once the dispatcher has applied the action.
  act::SetBars bars{settings->show_tabs, settings->show_status_bar, settings->pane_headers,
                    settings->ribbon_collapsed, settings->session_bar};
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, pt(8)));
  bool changed = false;
  auto check = [&](const char* text, bool& value) {
    // The |= always evaluates its right side; a short-circuiting test would stop drawing the
    // remaining boxes after the first change.
    changed |= ImGui::Checkbox(text, &value);
    record_ui_element(text, UiKind::Switch, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  };
  check("Onglets des sessions", bars.show_tabs);
  check("Barre d'état", bars.show_status_bar);
  check("Barre de titre des volets (mosaïque)", bars.pane_headers);
  check("Ruban réduit", bars.ribbon_collapsed);
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, pt(6)));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, pt(6)));
  label("Barre au-dessus d'une session", FontFamily::Proportional, 12, p.text_weak);
  changed |= segmented_choice(bars.session_bar, session_bar_mode_options());
  // One action is sent for the frame, and only when a control changed.
  if (changed) actions.push_back(bars);
}

void carry_out(const RibbonTile& tile, const RibbonInput& in, const Response& btn, std::vector<Action>& actions) {
  const RibbonView& v = in.view;
  // The menu pushed something this frame.
  auto pushed_since = [&](std::size_t before) { return actions.size() != before; };
  switch (tile.popup) {
    case Pop::NewEntry:
      ribbon_popup(btn, "new_entry_menu", 0, false, [&] {
        // Counted when the popup draws, not earlier: the header or another tile may already have
        // added actions in this frame, and those must not close the menu.
        const std::size_t before = actions.size();
        if (in.menus.new_entry_menu) in.menus.new_entry_menu(actions);
        return pushed_since(before);
      });
      return;
    case Pop::Mosaic:
      ribbon_popup(btn, "ribbon_layouts", 0, false, [&] {
        const std::size_t before = actions.size();
        if (in.menus.mosaic_menu) in.menus.mosaic_menu(v.mosaic_active, actions);
        return pushed_since(before);
      });
      return;
    case Pop::Workspaces:
      // Deleting or saving leaves the menu open; opening a workspace closes it.
      ribbon_popup(btn, "ribbon_workspaces", 0, true, [&] {
        const std::size_t before = actions.size();
        if (in.menus.workspaces_menu) in.menus.workspaces_menu(actions);
        // Only the actions added by this menu are searched. With two already in the list and one
        // save added, the search covers the third alone, finds no OpenWorkspace and leaves the
        // menu open.
        return std::any_of(actions.begin() + static_cast<std::ptrdiff_t>(before), actions.end(),
                           [](const Action& a) { return std::holds_alternative<act::OpenWorkspace>(a); });
      });
      return;
    case Pop::Bars:
      ribbon_popup(btn, "bars_menu", 300, true, [&] {
        show_bars_menu(in.settings, actions);
        // A change never closes this popup, so several boxes can be ticked in a row; the button,
        // Escape or a click outside closes it.
        return false;
      });
      return;
    case Pop::Import: {
      // This menu handles its own popup; without a choice in this frame nothing is sent.
      std::optional<int> chosen = import_menu_popup(btn, "ribbon_import");
      if (chosen) actions.push_back(act::ChooseImportSource{static_cast<std::uint8_t>(*chosen)});
      return;
    }
    case Pop::None:
      break;
  }
  // Reached only by tiles without a popup. The enabled state is tested again, so a disabled tile
  // sends nothing whatever its response holds.
  if (!btn.clicked || !tile.enabled || !tile.command) return;
  CommandContext ctx;
  if (v.selected) ctx.selected = v.selected->id;
  // The command may yield no action for this context, and then nothing is added.
  if (std::optional<Action> a = command_action(*tile.command, ctx)) actions.push_back(std::move(*a));
}

}  // namespace

// Any tab number above 2 gives the help tiles; ribbon_group_titles likewise falls back to its last
// tab.
std::vector<RibbonTile> ribbon_tiles(std::uint8_t tab, const RibbonView& view) {
  std::vector<RibbonTile> tiles;
  TileMaker t{tiles};
  switch (tab) {
    case 0: home_tiles(view, t); break;
    case 1: view_tiles(view, t); break;
    case 2: tools_tiles(view, t); break;
    default: help_tiles(view, t); break;
  }
  return tiles;
}

std::vector<std::string_view> ribbon_group_titles(std::uint8_t tab) {
  auto tabs = ribbon_tabs();
  // Clamps the number to the table: with four tabs, 9 reads index 3. The table must not be empty,
  // or size() - 1 would wrap around.
  const auto& groups = tabs[std::min<std::size_t>(tab, tabs.size() - 1)].groups;
  return {groups.begin(), groups.end()};
}

float show_ribbon_tab(const RibbonInput& in, std::vector<Action>& actions) {
  // The `drawn` lists below point into this vector, so it must not change until the last group has
  // been carried out.
  const std::vector<RibbonTile> tiles = ribbon_tiles(in.tab, in.view);
  // The group makes the whole row one item, whose right edge and height are read once it ends.
  ImGui::BeginGroup();
  for (std::string_view title : ribbon_group_titles(in.tab)) {
    std::vector<std::pair<const RibbonTile*, Response>> drawn;
    ribbon_group(title, [&] {
      for (const RibbonTile& tile : tiles) {
        // The titles set the order of the groups; the order in the tile list counts only within a
        // group.
        if (tile.group != title) continue;
        Response btn = ribbon_button(tile.glyph, tile.label, tile.enabled);
        if (!tile.tooltip.empty()) ctx_item_tooltip(tile.tooltip);
        if (tile.registered_as) register_ui_element(in.registry, *tile.registered_as, btn.rect(), tile.enabled);
        drawn.emplace_back(&tile, btn);
      }
    });
    // Clicks and popups once the group's row has ended, so a popup lays its content out
    // on its own.
    for (const auto& [tile, btn] : drawn) carry_out(*tile, in, btn, actions);
  }
  ImGui::NewLine();
  ImGui::EndGroup();
  const float right = ImGui::GetItemRectMax().x;
  // The row is at least 80 points high.
  float h = ImGui::GetItemRectSize().y;
  // The missing height is added below the groups: a row 64 points high gets 16 more.
  if (h < pt(80)) ImGui::Dummy(ImVec2(1, pt(80) - h));
  // A screen position in pixels, not a width: show_ribbon subtracts the scrolled start of the row
  // from it.
  return right;
}

}  // namespace calv
