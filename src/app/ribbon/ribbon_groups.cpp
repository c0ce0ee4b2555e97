#include "app/ribbon/ribbon_groups.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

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

namespace g {
constexpr char32_t plus = 0xE3D4, folder_plus = 0xE258, play = 0xE3D0, stack = 0xE466,
                   pencil_simple = 0xE3B4, copy = 0xE1CA, star = 0xE46A, trash = 0xE4A6,
                   shield_check = 0xE40C, user = 0xE4C2, key = 0xE2D6, cell_signal_full = 0xE142,
                   arrow_clockwise = 0xE036, layout = 0xE6D6, columns = 0xE546, squares_four = 0xE464,
                   app_window = 0xE5DA, database = 0xE1DE, corners_out = 0xE1D0, frame_corners = 0xE626,
                   eye_slash = 0xE224, eye = 0xE220, sidebar_simple = 0xEC24, sliders = 0xE432,
                   moon = 0xE330, sun = 0xE472, arrows_out_simple = 0xE0A6, arrows_in_simple = 0xE09E,
                   house = 0xE2C2, clock_counter_clockwise = 0xE1A0, record = 0xE3EE, magic_wand = 0xE6B6,
                   lock = 0xE2FA, download_simple = 0xE20C, robot = 0xE762, gear = 0xE270,
                   keyboard = 0xE2D8, info = 0xE2CE;
}  // namespace g

using C = RibbonCommand;

// The registration column: no second name, the label itself, or another text.
std::optional<std::string> same(std::string_view label) { return std::string(label); }

struct TileMaker {
  std::vector<RibbonTile>& out;
  void operator()(std::string_view group, std::string label, char32_t glyph, std::string_view tooltip,
                  std::optional<std::string> registered, bool enabled, C command) const {
    out.push_back(RibbonTile{group, std::move(label), glyph_text(glyph), tooltip, std::move(registered),
                             enabled, command});
  }
};

// Selection facts of the "Accueil" tab.
struct Selection {
  bool selected = false, connection = false, folder = false, favourite = false;
};
Selection selection_facts(const RibbonView& v) {
  Selection s;
  if (!v.selected) return s;
  s.selected = true;
  s.folder = v.selected->kind == EntryKind::Folder;
  s.connection = !s.folder && v.selected->kind != EntryKind::Credential;
  s.favourite = v.selected->favorite;
  return s;
}

void home_tiles(const RibbonView& v, TileMaker t) {
  const Selection s = selection_facts(v);
  t("Nouveau", "Nouvelle entrée", g::plus, {}, same("Nouvelle entrée"), true, C::NewEntryMenu);
  t("Nouveau", "Dossier", g::folder_plus, {}, "Nouveau dossier", true, C::NewFolder);
  t("Session", "Ouvrir", g::play, "Ouvrir dans un onglet (Entrée)", same("Ouvrir"), s.connection, C::Open);
  t("Session", "Ouvrir tout", g::stack, "Ouvrir toutes les sessions du dossier", same("Ouvrir tout"), s.folder,
    C::OpenAll);
  t("Entrée", "Modifier", g::pencil_simple, "F2", same("Modifier"), s.selected, C::Edit);
  t("Entrée", "Dupliquer", g::copy, "Ctrl+D", same("Dupliquer"), s.selected && !s.folder, C::Duplicate);
  t("Entrée", "Favori", g::star, {}, same("Favori"), s.selected, C::Favorite);
  t("Entrée", "Supprimer", g::trash, "Suppr", same("Supprimer"), s.selected, C::Delete);
  t("Identifiants", "Attribuer", g::shield_check,
    "Attribuer des identifiants à une ou plusieurs sessions, à un dossier ou à toutes",
    "Attribuer des identifiants", true, C::Assign);
  t("Identifiants", "Utilisateur", g::user, "Copier le nom d'utilisateur", "Copier l'utilisateur",
    s.selected && !s.folder, C::CopyUser);
  t("Identifiants", "Mot de passe", g::key, "Copier le mot de passe (effacement automatique)",
    "Copier le mot de passe", s.selected && !s.folder, C::CopyPassword);
  t("Diagnostic", "Tester", g::cell_signal_full, "Tester la connexion réseau", same("Tester"), s.connection,
    C::Test);
  t("Diagnostic", "Tester tout", g::arrow_clockwise, {}, same("Tester tout"), true, C::TestAll);
  // A favourite shows the filled star as a character of the text font.
  for (RibbonTile& tile : t.out)
    if (tile.command == C::Favorite && s.favourite) tile.glyph = "★";
}

void view_tiles(const RibbonView& v, TileMaker t) {
  t("Disposition", "Mosaïque", g::layout, "Afficher plusieurs sessions à la fois", same("Mosaïque"),
    v.sessions_open, C::MosaicMenu);
  t("Disposition", "Côte à côte", g::columns, "Deux sessions côte à côte", same("Côte à côte"), v.sessions_open,
    C::SideBySide);
  t("Disposition", "Grille", g::squares_four, "Quatre sessions en grille 2 × 2", same("Grille"), v.sessions_open,
    C::Grid);
  t("Disposition", "Une seule", g::app_window, "Quitter la mosaïque", "Quitter la mosaïque", v.mosaic_active,
    C::LeaveMosaic);
  t("Disposition", "Espaces", g::database,
    "Espaces de travail : enregistrer et rouvrir des sessions avec leur disposition", "Espaces de travail", true,
    C::Workspaces);
  t("Plein écran", "Session", g::corners_out, "Uniquement l'écran distant, sans l'interface (F11)",
    "Plein écran de la session", v.sessions_open, C::SessionFullscreen);
  t("Plein écran", v.window_fullscreen ? "Quitter (fenêtre)" : "Fenêtre", g::frame_corners,
    "Toute la fenêtre en plein écran, interface comprise", std::nullopt, true, C::WindowFullscreen);
  t("Interface", v.declutter_active ? "Tout afficher" : "Épurer", v.declutter_active ? g::eye : g::eye_slash,
    "Masquer / afficher le ruban, la navigation et la barre d'état d'un coup (Ctrl+Maj+H)",
    "Épurer l'interface", true, C::Declutter);
  t("Interface", v.nav_visible ? "Masquer nav." : "Navigation", g::sidebar_simple, "Panneau de navigation (Ctrl+B)",
    std::nullopt, true, C::Navigation);
  t("Interface", "Barres", g::sliders, "Onglets, barre d'état, barre au-dessus des sessions", same("Barres"), true,
    C::Bars);
  t("Thème", "Sombre", g::moon, {}, "Thème sombre", !v.dark, C::Dark);
  t("Thème", "Clair", g::sun, {}, "Thème clair", v.dark, C::Light);
  t("Arborescence", "Tout déplier", g::arrows_out_simple, {}, same("Tout déplier"), true, C::ExpandAll);
  t("Arborescence", "Tout replier", g::arrows_in_simple, {}, same("Tout replier"), true, C::CollapseAll);
  t("Fenêtres", "Tableau de bord", g::house, {}, std::nullopt, true, C::Dashboard);
  t("Fenêtres", "Journal", g::clock_counter_clockwise, {}, same("Journal"), true, C::Journal);
  t("Fenêtres", "Enregistrements", g::play, {}, same("Enregistrements"), true, C::Recordings);
  t("Fenêtres", v.window_video ? "Arrêter la vidéo" : "Vidéo de la fenêtre", g::record,
    "Filmer toute la fenêtre (tutoriel) : dossier Vidéos › Calvanesse",
    v.window_video ? "Arrêter la vidéo de la fenêtre" : "Vidéo de la fenêtre", true, C::WindowVideo);
}

void tools_tiles(const RibbonView& v, TileMaker t) {
  t("Sécurité", "Générateur", g::magic_wand, {}, "Générateur de mots de passe", true, C::Generator);
  t("Sécurité", "Mot de passe maître", g::shield_check, {}, same("Mot de passe maître"), true, C::MasterPassword);
  t("Sécurité", "Verrouiller", g::lock, {}, same("Verrouiller"), v.vault_key, C::Lock);
  t("Données", "Importer", g::download_simple,
    "Importer les sessions d'un autre outil : BeyondTrust, mRemoteNG, MobaXterm, PuTTY…", same("Importer"), true,
    C::Import);
  t("Automatisation", v.ai_control_on ? "Pilotage IA (actif)" : "Pilotage IA", g::robot,
    "Laisser une IA (Claude Code…) piloter cette fenêtre avec un pointeur virtuel", std::nullopt, true, C::AiControl);
  t("Application", "Paramètres", g::gear, {}, same("Paramètres"), true, C::Settings);
}

void help_tiles(const RibbonView&, TileMaker t) {
  t("Aide", "Raccourcis", g::keyboard, {}, "Raccourcis clavier", true, C::Shortcuts);
  t("Aide", "À propos", g::info, {}, same("À propos"), true, C::About);
}

// A popup below `btn`: a click on the button opens it or closes it; Escape closes it; so does
// a click outside the button, or, with `keep_on_inside_click`, outside both button and popup.
// `contents` draws the popup and returns true when it wants to close.
void ribbon_popup(const Response& btn, std::string_view id, float min_width, bool keep_on_inside_click,
                  const std::function<bool()>& contents) {
  if (!own_popup_toggled_by(btn, id)) return;
  const ImGuiID pid = ImGui::GetID(id.data(), id.data() + id.size());
  ImGui::SetNextWindowPos(ImVec2(btn.min.x, btn.max.y));
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(btn.max.x - btn.min.x, pt(min_width)), 0),
                                      ImVec2(FLT_MAX, FLT_MAX));
  std::string wname = fmt::format("##ribbon_popup_{:08x}", pid);
  const Palette p = palette();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col(p.surface));
  ImGui::PushStyleColor(ImGuiCol_Border, col(p.border));
  ImGui::Begin(wname.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoMove);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ctx_popup_state(pid);
  bool close = contents();
  const bool inside = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                             ImGuiHoveredFlags_ChildWindows);
  ImGui::End();
  ImGui::PopStyleColor(2);
  const bool released = ctx_pointer_released();
  const bool outside_click = released && !btn.hovered && !(keep_on_inside_click && inside);
  if (close || outside_click || ctx_escape_pressed()) close_own_popup();
}

// The "Barres" popup: the four check boxes and the bar mode. Returns whether a setting changed.
bool show_bars_menu(Settings* settings) {
  if (!settings) return false;
  const Palette p = palette();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, pt(8)));
  bool changed = false;
  auto check = [&](const char* text, bool& value) {
    changed |= ImGui::Checkbox(text, &value);
    record_ui_element(text, UiKind::Switch, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  };
  check("Onglets des sessions", settings->show_tabs);
  check("Barre d'état", settings->show_status_bar);
  check("Barre de titre des volets (mosaïque)", settings->pane_headers);
  check("Ruban réduit", settings->ribbon_collapsed);
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, pt(6)));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, pt(6)));
  label("Barre au-dessus d'une session", FontFamily::Proportional, 12, p.text_weak);
  changed |= segmented_choice(settings->session_bar, session_bar_mode_options());
  return changed;
}

void carry_out(const RibbonTile& tile, const RibbonInput& in, const Response& btn, RibbonReport& report,
               std::vector<Action>& actions) {
  const RibbonView& v = in.view;
  const std::uint64_t id = v.selected ? v.selected->id : 0;
  const bool clicked = btn.clicked && tile.enabled;
  switch (tile.command) {
    case C::NewEntryMenu:
      ribbon_popup(btn, "new_entry_menu", 0, false, [&] {
        std::size_t before = actions.size();
        if (in.menus.new_entry_menu) in.menus.new_entry_menu(actions);
        return actions.size() != before;
      });
      return;
    case C::MosaicMenu:
      ribbon_popup(btn, "ribbon_layouts", 0, false, [&] {
        std::size_t before = actions.size();
        if (in.menus.mosaic_menu) in.menus.mosaic_menu(v.mosaic_active, actions);
        return actions.size() != before;
      });
      return;
    case C::Workspaces:
      ribbon_popup(btn, "ribbon_workspaces", 0, true, [&] {
        std::size_t before = actions.size();
        if (in.menus.workspaces_menu) in.menus.workspaces_menu(actions);
        return actions.size() != before;
      });
      return;
    case C::Bars:
      ribbon_popup(btn, "bars_menu", 300, true, [&] {
        report.settings_changed |= show_bars_menu(in.settings);
        return false;
      });
      return;
    case C::Import: {
      std::optional<int> chosen = import_menu_popup(btn, "ribbon_import");
      if (chosen) report.import_source = static_cast<std::uint8_t>(*chosen);
      return;
    }
    default:
      break;
  }
  if (!clicked) return;
  switch (tile.command) {
    case C::NewFolder: actions.push_back(act::NewEntry{std::nullopt, EntryKind::Folder}); break;
    case C::Open: actions.push_back(act::OpenEntry{id}); break;
    case C::OpenAll: actions.push_back(act::OpenFolderSessions{id}); break;
    case C::Edit: actions.push_back(act::EditEntry{id}); break;
    case C::Duplicate: actions.push_back(act::DuplicateEntry{id}); break;
    case C::Favorite: actions.push_back(act::ToggleFavorite{id}); break;
    case C::Delete: actions.push_back(act::DeleteEntry{id}); break;
    case C::Assign: actions.push_back(act::AssignCredentials{std::nullopt}); break;
    case C::CopyUser: actions.push_back(act::CopyUsername{id}); break;
    case C::CopyPassword: actions.push_back(act::CopyPassword{id}); break;
    case C::Test: actions.push_back(act::TestConnection{id}); break;
    case C::TestAll: actions.push_back(act::TestAllConnections{}); break;
    case C::SideBySide: actions.push_back(act::ApplyLayoutPreset{LayoutPreset::SideBySide}); break;
    case C::Grid: actions.push_back(act::ApplyLayoutPreset{LayoutPreset::Grid2x2}); break;
    case C::LeaveMosaic: actions.push_back(act::LeaveMosaic{}); break;
    case C::SessionFullscreen: actions.push_back(act::ToggleSessionFullscreen{std::nullopt}); break;
    case C::WindowFullscreen: actions.push_back(act::ToggleWindowFullscreen{}); break;
    case C::Declutter: actions.push_back(act::ToggleDeclutter{}); break;
    case C::Navigation: report.toggle_nav = true; break;
    case C::Dark: report.set_dark = true; break;
    case C::Light: report.set_dark = false; break;
    case C::ExpandAll: report.expand_all = true; break;
    case C::CollapseAll: report.collapse_all = true; break;
    case C::Dashboard: actions.push_back(act::ShowTab{MainView::home()}); break;
    case C::Journal:
      report.open_log_tab = true;
      actions.push_back(act::ShowTab{MainView::log()});
      break;
    case C::Recordings: report.open_recordings = true; break;
    case C::WindowVideo: actions.push_back(act::ToggleVideo{std::nullopt}); break;
    case C::Generator: report.open_generator = true; break;
    case C::MasterPassword: report.open_master_password = true; break;
    case C::Lock: actions.push_back(act::LockVault{}); break;
    case C::AiControl: report.open_ai_help = true; break;
    case C::Settings: report.open_settings = true; break;
    case C::Shortcuts: report.open_help = true; break;
    case C::About: report.open_about = true; break;
    default: break;
  }
}

}  // namespace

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
  const auto& groups = tabs[std::min<std::size_t>(tab, tabs.size() - 1)].groups;
  return {groups.begin(), groups.end()};
}

float show_ribbon_tab(const RibbonInput& in, RibbonReport& report, std::vector<Action>& actions) {
  const std::vector<RibbonTile> tiles = ribbon_tiles(in.tab, in.view);
  ImGui::BeginGroup();
  for (std::string_view title : ribbon_group_titles(in.tab)) {
    std::vector<std::pair<const RibbonTile*, Response>> drawn;
    ribbon_group(title, [&] {
      for (const RibbonTile& tile : tiles) {
        if (tile.group != title) continue;
        Response btn = ribbon_button(tile.glyph, tile.label, tile.enabled);
        if (!tile.tooltip.empty()) ctx_item_tooltip(tile.tooltip);
        if (tile.registered_as) register_ui_element(in.registry, *tile.registered_as, btn.rect(), tile.enabled);
        drawn.emplace_back(&tile, btn);
      }
    });
    // Clicks and popups once the group's row has ended, so a popup lays its content out
    // on its own.
    for (const auto& [tile, btn] : drawn) carry_out(*tile, in, btn, report, actions);
  }
  ImGui::NewLine();
  ImGui::EndGroup();
  const float right = ImGui::GetItemRectMax().x;
  // The row is at least 80 points high.
  float h = ImGui::GetItemRectSize().y;
  if (h < pt(80)) ImGui::Dummy(ImVec2(1, pt(80) - h));
  return right;
}

}  // namespace calv
