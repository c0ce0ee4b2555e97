/*
 * Answers every question about commands from one constexpr table in which a command's enum value
 * is also its row index. The palette list, the shortcut map and the glyph texts are derived from
 * that table on first use and kept in function statics, so the spans and views handed out stay
 * valid afterwards. command_action turns a command into an Action value and carries nothing out
 * itself. For the keyboard, a caller walks shortcut_map in order and asks shortcut_pressed about
 * each binding; the gate and the stop flag travel with the binding and are left to that caller.
 */
#include "app/commands.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "theme/icon_font.hpp"
#include "ui/input_queries.hpp"

namespace calv {

namespace {

using C = Command;
using S = ShortcutKey::Shift;
using G = KeyGate;

// Bits that combine in a row's `offered` field: P | T is 1 | 32 = 33. A row with 0, such as
// Fullscreen, is offered in none of these places and relies on its key.
constexpr std::uint8_t P = kInPalette, R = kInRibbon, F = kInFileMenu, Rail = kInSideRail, N = kInNavHeader, T = kInTray;

// Takes the gate before the modifiers so that the common case stays short, then puts the values
// back in the field order of ShortcutKey. key(Key::F11, 1, G::Always) means F11 without a Ctrl
// requirement, Shift not looked at, and later shortcuts still read.
constexpr ShortcutKey key(Key k, std::uint8_t step, G gate, bool ctrl = false, S shift = S::Any, bool stops = false) {
  return ShortcutKey{k, ctrl, shift, step, gate, stops};
}

// The steps give the reading order of the shortcuts: full screen, the ribbon, declutter and
// the palette even while typing; then search, lock and the navigation panel; a new entry
// unless an editor or a confirmation is open; last the keys on the selected entry, of which
// only the first pressed acts.
constexpr CommandInfo kTable[] = {
    {C::NewEntry, "Nouvelle entrée", glyph::plus, "Ctrl+N", P | T, {key(Key::N, 11, G::NoEditor, true)}},
    {C::OpenSettings, "Paramètres", glyph::gear, {}, P | R | F | Rail | T},
    {C::LockVault, "Verrouiller le coffre", glyph::lock, "Ctrl+L", P | R | F | T,
     {key(Key::L, 8, G::NotTyping, true, S::Any, true)}},
    {C::SessionFullscreen, "Plein écran de la session", glyph::corners_out, {}, P | R},
    {C::MosaicSideBySide, "Mosaïque : côte à côte", glyph::columns, {}, P | R},
    {C::MosaicStacked, "Mosaïque : l'une au-dessus de l'autre", glyph::square_split_vertical, {}, P},
    {C::MosaicThreeColumns, "Mosaïque : trois colonnes", glyph::columns, {}, P},
    {C::MosaicGrid, "Mosaïque : grille 2 × 2", glyph::squares_four, {}, P | R},
    {C::MosaicMainPlusTwo, "Mosaïque : principale + 2", glyph::layout, {}, P},
    {C::LeaveMosaic, "Quitter la mosaïque", glyph::app_window, {}, P | R},
    {C::Declutter, "Épurer / afficher l'interface", glyph::eye_slash, "Ctrl+Maj+H", P | R,
     {key(Key::H, 3, G::Always, true, S::Held)}},
    {C::ToggleNavigation, "Afficher / masquer la navigation", glyph::sidebar_simple, "Ctrl+B", P | R | Rail,
     {key(Key::B, 9, G::NotTyping, true)}},
    {C::ToggleTheme, "Changer de thème (sombre / clair)", glyph::moon, {}, P | Rail},
    {C::PasswordGenerator, "Générateur de mots de passe", glyph::magic_wand, {}, P | R},
    {C::ActivityLog, "Journal d'activité", glyph::clock_counter_clockwise, {}, P | R},
    {C::TestAll, "Tester toutes les connexions", glyph::cell_signal_full, {}, P | R},
    {C::BroadcastTyping, "Saisie simultanée dans les terminaux de la mosaïque", glyph::broadcast, {}, P},
    {C::Fullscreen, "Plein écran", glyph::corners_out, "F11", 0, {key(Key::F11, 1, G::Always)}},
    {C::ToggleRibbon, "Réduire le ruban", glyph::caret_up, "Ctrl+F1", R, {key(Key::F1, 2, G::Always, true)}},
    {C::OpenPalette, "Recherche rapide", glyph::magnifying_glass, "Ctrl+K", R | T,
     {key(Key::K, 4, G::Always, true, S::Held, true), key(Key::K, 5, G::NotTyping, true, S::NotHeld, true)}},
    {C::FocusSearch, "Rechercher", glyph::magnifying_glass, "Ctrl+F", 0, {key(Key::F, 7, G::NotTyping, true)}},
    {C::OpenSelected, "Ouvrir", glyph::play, "Entrée / double-clic", R,
     {key(Key::Enter, 12, G::HomeSelection, false, S::Any, true)}},
    {C::EditSelected, "Modifier", glyph::pencil_simple, "F2", R,
     {key(Key::F2, 12, G::HomeSelection, false, S::Any, true)}},
    {C::DeleteSelected, "Supprimer", glyph::trash, "Suppr", R,
     {key(Key::Delete, 12, G::HomeSelection, false, S::Any, true)}},
    {C::DuplicateSelected, "Dupliquer", glyph::copy, "Ctrl+D", R,
     {key(Key::D, 12, G::HomeSelection, true, S::Any, true)}},
    {C::NewFolder, "Nouveau dossier", glyph::folder_plus, {}, R},
    {C::OpenFolderSessions, "Ouvrir tout", glyph::stack, {}, R},
    {C::ToggleFavorite, "Favori", glyph::star, {}, R},
    {C::AssignCredentials, "Attribuer des identifiants", glyph::shield_check, {}, R},
    {C::CopyUsername, "Copier l'utilisateur", glyph::user, {}, R},
    {C::CopyPassword, "Copier le mot de passe", glyph::key, {}, R},
    {C::TestSelected, "Tester", glyph::cell_signal_full, {}, R},
    {C::WindowFullscreen, "Plein écran de la fenêtre", glyph::frame_corners, {}, R},
    {C::DarkTheme, "Thème sombre", glyph::moon, {}, R},
    {C::LightTheme, "Thème clair", glyph::sun, {}, R},
    {C::ExpandAll, "Tout déplier", glyph::arrows_out_simple, {}, R | N},
    {C::CollapseAll, "Tout replier", glyph::arrows_in_simple, {}, R | N},
    {C::Dashboard, "Tableau de bord", glyph::house, {}, R},
    {C::Recordings, "Enregistrements", glyph::play, {}, R},
    {C::WindowVideo, "Vidéo de la fenêtre", glyph::record, {}, R},
    {C::MasterPassword, "Mot de passe maître", glyph::shield_check, {}, R | F},
    {C::AiHelp, "Pilotage IA", glyph::robot, {}, R},
    {C::StopAiControl, "Couper le pilotage par IA", glyph::x, {}, R},
    {C::Shortcuts, "Raccourcis clavier", glyph::keyboard, {}, R},
    {C::About, "À propos", glyph::info, {}, R},
    {C::QuickConnect, "Connexion rapide", glyph::plus, {}, R},
    {C::ExportAll, "Exporter tout", glyph::upload_simple, {}, F},
    {C::ImportAll, "Importer une sauvegarde Calvanesse", glyph::download_simple, {}, F},
    {C::BackupDestinations, "Destinations de sauvegarde", glyph::database, {}, F},
    {C::ExportJson, "Exporter en JSON", glyph::upload_simple, {}, F},
    {C::ImportJson, "Importer un export JSON", glyph::download_simple, {}, F},
    {C::Quit, "Quitter", glyph::power, {}, F | T},
};

// Compares each row's command with its position. Being constexpr, it runs inside the assertion
// below, so a misplaced row stops the build instead of giving one command another's label and key.
constexpr bool in_command_order() {
  for (std::size_t i = 0; i < std::size(kTable); ++i)
    if (static_cast<std::size_t>(kTable[i].command) != i) return false;
  return true;
}
static_assert(in_command_order(), "one row per command, in Command order");
// The order check alone would accept a table that lacks its last rows, so the size is tied to
// Quit. Quit therefore has to remain the last enumerator: a command added after it without a row
// would pass both checks, and command_info would read past the table.
static_assert(std::size(kTable) == static_cast<std::size_t>(Command::Quit) + 1);

}  // namespace

std::span<const CommandInfo> command_table() { return kTable; }

// Indexes without a bounds check, relying on the two assertions above: LockVault has the value 2
// and is row 2. A Command cast from an arbitrary integer must be range-checked by the caller
// first.
const CommandInfo& command_info(Command command) { return kTable[static_cast<std::size_t>(command)]; }

std::optional<Action> command_action(Command command, const CommandContext& context) {
  const std::optional<std::uint64_t> sel = context.selected;
  // Wraps the commands that need an entry: `make` is called with the selected id, and without a
  // selection the result is empty, so the caller has nothing to dispatch.
  auto on_selection = [&](auto make) -> std::optional<Action> {
    if (!sel) return std::nullopt;
    return make(*sel);
  };
  // There is no default case, which lets the compiler warn when a new command has no action here.
  switch (command) {
    // A new entry starts as RDP; NewFolder further down gives the same action with the Folder
    // kind.
    case C::NewEntry: return act::NewEntry{std::nullopt, EntryKind::Rdp};
    case C::OpenSettings: return act::OpenSettings{};
    case C::LockVault: return act::LockVault{};
    case C::SessionFullscreen: return act::ToggleSessionFullscreen{std::nullopt};
    case C::MosaicSideBySide: return act::ApplyLayoutPreset{LayoutPreset::SideBySide};
    case C::MosaicStacked: return act::ApplyLayoutPreset{LayoutPreset::Stacked};
    case C::MosaicThreeColumns: return act::ApplyLayoutPreset{LayoutPreset::ThreeColumns};
    case C::MosaicGrid: return act::ApplyLayoutPreset{LayoutPreset::Grid2x2};
    case C::MosaicMainPlusTwo: return act::ApplyLayoutPreset{LayoutPreset::MainPlusTwo};
    case C::LeaveMosaic: return act::LeaveMosaic{};
    case C::Declutter: return act::ToggleDeclutter{};
    case C::ToggleNavigation: return act::ToggleNavPanel{};
    case C::ToggleTheme: return act::ToggleTheme{};
    case C::PasswordGenerator: return act::OpenGenerator{};
    case C::ActivityLog: return act::ShowLog{};
    case C::TestAll: return act::TestAllConnections{};
    case C::BroadcastTyping: return act::ToggleBroadcastTyping{};
    case C::Fullscreen: return act::ToggleFullscreen{};
    case C::ToggleRibbon: return act::ToggleRibbonCollapsed{};
    case C::OpenPalette: return act::OpenPalette{};
    case C::FocusSearch: return act::FocusNavSearch{};
    case C::OpenSelected: return on_selection([](std::uint64_t id) { return Action{act::OpenEntry{id}}; });
    case C::EditSelected: return on_selection([](std::uint64_t id) { return Action{act::EditEntry{id}}; });
    case C::DeleteSelected: return on_selection([](std::uint64_t id) { return Action{act::DeleteEntry{id}}; });
    case C::DuplicateSelected: return on_selection([](std::uint64_t id) { return Action{act::DuplicateEntry{id}}; });
    case C::NewFolder: return act::NewEntry{std::nullopt, EntryKind::Folder};
    case C::OpenFolderSessions:
      return on_selection([](std::uint64_t id) { return Action{act::OpenFolderSessions{id}}; });
    case C::ToggleFavorite: return on_selection([](std::uint64_t id) { return Action{act::ToggleFavorite{id}}; });
    // Unlike its neighbours this does not go through on_selection, so the action is given even
    // when no entry is selected.
    case C::AssignCredentials: return act::AssignCredentials{std::nullopt};
    case C::CopyUsername: return on_selection([](std::uint64_t id) { return Action{act::CopyUsername{id}}; });
    case C::CopyPassword: return on_selection([](std::uint64_t id) { return Action{act::CopyPassword{id}}; });
    case C::TestSelected: return on_selection([](std::uint64_t id) { return Action{act::TestConnection{id}}; });
    case C::WindowFullscreen: return act::ToggleWindowFullscreen{};
    case C::DarkTheme: return act::SetDark{true};
    case C::LightTheme: return act::SetDark{false};
    case C::ExpandAll: return act::ExpandAll{};
    case C::CollapseAll: return act::CollapseAll{};
    case C::Dashboard: return act::ShowTab{MainView::home()};
    case C::Recordings: return act::OpenRecordings{};
    case C::WindowVideo: return act::ToggleVideo{std::nullopt};
    case C::MasterPassword: return act::OpenMasterPassword{};
    case C::AiHelp: return act::OpenAiHelp{};
    case C::StopAiControl: return act::StopAiControl{};
    case C::Shortcuts: return act::OpenShortcuts{};
    case C::About: return act::OpenAbout{};
    case C::QuickConnect: return act::QuickConnect{};
    case C::ExportAll: return act::OpenExportAll{};
    case C::ImportAll: return act::OpenImportAll{};
    case C::BackupDestinations: return act::OpenSettings{6};  // "Données et réseau"
    // Export and import share one action; the flag tells them apart, false for export and true for
    // import.
    case C::ExportJson: return act::OpenTransfer{false};
    case C::ImportJson: return act::OpenTransfer{true};
    case C::Quit: return act::Quit{};
  }
  // Reached only with a value outside the enumeration, since each enumerator returns above.
  return std::nullopt;
}

// Filters the table once, on the first call. Table order is kept, so moving a command in the enum
// also moves its palette row.
std::span<const Command> palette_command_list() {
  static const std::vector<Command> list = [] {
    std::vector<Command> out;
    for (const CommandInfo& c : kTable)
      if (c.offered & kInPalette) out.push_back(c.command);
    return out;
  }();
  return list;
}

std::span<const KeyBinding> shortcut_map() {
  static const std::vector<KeyBinding> map = [] {
    std::vector<KeyBinding> out;
    // A row has room for two keys, and the slots left at Key::Unknown are dropped. OpenPalette
    // fills both: Ctrl+Shift+K at step 4 under Always, and Ctrl+K without Shift at step 5 under
    // NotTyping, which gives two bindings for one command.
    for (const CommandInfo& c : kTable)
      for (const ShortcutKey& k : c.keys)
        if (k.key != Key::Unknown) out.push_back(KeyBinding{k, c.command});
    // The sort has to be stable because the keys on the selected entry all share step 12. They
    // keep their table order, Enter, F2, Delete, then Ctrl+D, and that decides which one comes
    // first when two go down in the same frame.
    std::stable_sort(out.begin(), out.end(),
                     [](const KeyBinding& a, const KeyBinding& b) { return a.key.step < b.key.step; });
    return out;
  }();
  return map;
}

// Looks at the key and its modifiers only. A true result does not mean the command may act: the
// binding's gate still has to be checked.
bool shortcut_pressed(const FrameInput& input, const ShortcutKey& key) {
  if (key.ctrl) {
    // Shift::Any leaves both flags false, so the rule asks nothing of Shift. Held sets the first
    // and NotHeld the second, which is how the two Ctrl+K bindings are kept apart.
    ShiftRule rule;
    rule.shift = key.shift == ShortcutKey::Shift::Held;
    rule.no_shift = key.shift == ShortcutKey::Shift::NotHeld;
    return ctx_ctrl_key_pressed(input, key.key, rule);
  }
  // Enter has a query of its own. On this path without Ctrl the binding's `shift` field is not
  // read, so setting it on such a key would have no effect.
  if (key.key == Key::Enter) return ctx_enter_pressed(input);
  return ctx_key_pressed(input, key.key);
}

std::optional<Command> tray_item_command(std::uint32_t kind) {
  // The tray's item kinds 4 to 8, in order.
  static constexpr Command kTrayCommands[] = {C::OpenPalette, C::NewEntry, C::OpenSettings, C::LockVault, C::Quit};
  // The range is checked before the subtraction because `kind` is unsigned: 3 - 4 would wrap to a
  // huge index. Kind 6 gives index 2, OpenSettings.
  if (kind < 4 || kind > 8) return std::nullopt;
  return kTrayCommands[kind - 4];
}

// The table holds only a code point, so the UTF-8 strings are built once and kept. Returning a
// view of a string made in the call would leave the caller with a dangling pointer.
std::string_view command_glyph_text(Command command) {
  static const std::array<std::string, std::size(kTable)> texts = [] {
    std::array<std::string, std::size(kTable)> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = glyph_text(kTable[i].glyph);
    return out;
  }();
  return texts[static_cast<std::size_t>(command)];
}

}  // namespace calv
