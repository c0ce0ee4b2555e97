// Requests from the widgets, shortcuts, menus, the tray, the palette and the AI tools. Panels
// never change the data themselves: they push actions, and the frame hands each panel's list
// to App::dispatch right after the panel. Actions live only inside the process: built,
// dispatched at once and dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/nav/nav_state.hpp"
#include "model/entry.hpp"
#include "model/tree_ops.hpp"

namespace calv {

// The mosaic presets, in menu order.
enum class LayoutPreset : std::uint8_t {
  SideBySide = 0,   // "Côte à côte"
  Stacked = 1,      // "L'une au-dessus de l'autre"
  ThreeColumns = 2, // "Trois colonnes"
  Grid2x2 = 3,      // "Grille 2 × 2"
  MainPlusTwo = 4,  // "Principale + 2"
};

// Which sessions a credential assignment serves.
enum class AssignScope : std::uint8_t {
  Checked = 0,  // the sessions ticked in the dialog
  Folder = 1,   // a folder's sessions
  Default = 2,  // every session without credentials of its own
};

namespace act {
struct SelectEntry { std::uint64_t id = 0; };
struct OpenEntry { std::uint64_t id = 0; };
struct OpenFolderSessions { std::uint64_t folder = 0; };
struct EditEntry { std::uint64_t id = 0; };
struct NewEntry {
  std::optional<std::uint64_t> parent;
  EntryKind kind = EntryKind::Ssh;
};
struct DeleteEntry { std::uint64_t id = 0; };
struct DuplicateEntry { std::uint64_t id = 0; };
struct ToggleFavorite { std::uint64_t id = 0; };
struct TestConnection { std::uint64_t id = 0; };
struct TestAllConnections {};
struct CopyUsername { std::uint64_t id = 0; };
struct CopyPassword { std::uint64_t id = 0; };
struct ToggleFolderExpanded { std::uint64_t id = 0; };
struct TogglePasswordReveal {};
struct ShowTab { MainView view; };
struct CloseTab { MainView view; };
struct ReopenSession { std::uint64_t session = 0; };
struct SessionScreenshot { std::uint64_t session = 0; };
struct ToggleVideo { std::optional<std::uint64_t> session; };  // none: the whole window
struct MoveEntry {
  std::optional<std::uint64_t> to;  // the target; none: the root
  std::uint64_t id = 0;
  Placement place = Placement::Into;
};
struct SortAlphabetically { std::optional<std::uint64_t> folder; };  // none: the whole tree
struct AskSortAll {};
struct CloseFinishedSessions {};
struct LockVault {};
struct ToggleWindowFullscreen {};
struct AssignCredentials { std::optional<std::pair<AssignScope, std::uint64_t>> preset; };
struct ToggleSessionFullscreen { std::optional<std::uint64_t> session; };
struct ApplyLayoutPreset { LayoutPreset preset = LayoutPreset::SideBySide; };
struct SplitPane {
  std::size_t pane = 0;
  std::uint8_t direction = 0;  // 0 below, 1 to the right
};
struct PlaceBesideActive {
  std::uint64_t session = 0;
  std::uint8_t side = 0;  // 0 left, 1 right, 2 above, 3 below
};
struct ShowInPane {
  std::size_t pane = 0;
  std::uint64_t session = 0;
};
struct ClosePane { std::size_t pane = 0; };
struct ZoomPane { std::optional<std::uint64_t> session; };  // none: back to the whole mosaic
struct EqualizePanes {};
struct LeaveMosaic {};
struct ToggleDeclutter {};
struct SendCtrlAltDel { std::uint64_t session = 0; };
struct OpenTypeText { std::uint64_t session = 0; };
struct ToggleDetached { std::uint64_t session = 0; };
// A session's own window was closed: the session goes back to its tab or pane (nothing when
// it is not shown apart, so a second close changes nothing).
struct ReturnToTab { std::uint64_t session = 0; };
struct ToggleSftpPanel { std::uint64_t session = 0; };
struct UploadToSftp { std::uint64_t session = 0; };
struct WakeOnLan { std::uint64_t id = 0; };
struct ToggleBroadcastTyping {};
struct SaveWorkspace { std::string name; };
struct OpenWorkspace { std::size_t index = 0; };
struct DeleteWorkspace { std::size_t index = 0; };

// The window's own commands: the ribbon's tiles, the File menu, the side rail, the palette's
// command rows and the keyboard shortcuts give them through the dispatcher like the others.
struct ToggleNavPanel {};
struct ShowNavSection { std::uint8_t section = 0; };  // and shows the panel
struct FocusNavSearch {};  // the panel's search field takes the keyboard
struct SetDark { bool dark = true; };
struct ToggleTheme {};
struct ExpandAll {};
struct CollapseAll {};
struct ToggleRibbonCollapsed {};
// The "Barres" settings, all five at once.
struct SetBars {
  bool show_tabs = true;
  bool show_status_bar = true;
  bool pane_headers = true;
  bool ribbon_collapsed = false;
  std::uint8_t session_bar = 0;
};
struct OpenPalette {};
struct ShowLog {};  // the activity-log tab, opened and shown
struct OpenGenerator {};
struct OpenMasterPassword {};
struct OpenShortcuts {};
struct OpenAbout {};
struct OpenRecordings {};
struct OpenAiHelp {};
// The settings window, on the category it showed last, or on the one given.
struct OpenSettings { std::optional<std::uint8_t> category; };
struct ChooseImportSource { std::uint8_t source = 0; };
struct QuickConnect {};
struct StopAiControl {};  // the person's only: refused to the AI
struct Quit {};
// F11: the whole window's full screen on the dashboard and the log, else the session's.
struct ToggleFullscreen {};
// The file-transfer panel's "Reçus": the local downloads folder in the file manager.
struct OpenDownloads {};
// The whole data set in one file: the export dialog with its default path, the import dialog
// empty (adding mode).
struct OpenExportAll {};
struct OpenImportAll {};
// The JSON transfer window of the entries, in import or export mode.
struct OpenTransfer { bool import_mode = true; };
}  // namespace act

// The requests, in their declaration order: the data, session and layout requests first, then
// the window's own commands.
using Action = std::variant<
    act::SelectEntry, act::OpenEntry, act::OpenFolderSessions, act::EditEntry, act::NewEntry,
    act::DeleteEntry, act::DuplicateEntry, act::ToggleFavorite, act::TestConnection,
    act::TestAllConnections, act::CopyUsername, act::CopyPassword, act::ToggleFolderExpanded,
    act::TogglePasswordReveal, act::ShowTab, act::CloseTab, act::ReopenSession,
    act::SessionScreenshot, act::ToggleVideo, act::MoveEntry, act::SortAlphabetically,
    act::AskSortAll, act::CloseFinishedSessions, act::LockVault, act::ToggleWindowFullscreen,
    act::AssignCredentials, act::ToggleSessionFullscreen, act::ApplyLayoutPreset, act::SplitPane,
    act::PlaceBesideActive, act::ShowInPane, act::ClosePane, act::ZoomPane, act::EqualizePanes,
    act::LeaveMosaic, act::ToggleDeclutter, act::SendCtrlAltDel, act::OpenTypeText,
    act::ToggleDetached, act::ReturnToTab, act::ToggleSftpPanel, act::UploadToSftp, act::WakeOnLan,
    act::ToggleBroadcastTyping, act::SaveWorkspace, act::OpenWorkspace, act::DeleteWorkspace,
    act::ToggleNavPanel, act::ShowNavSection, act::FocusNavSearch, act::SetDark, act::ToggleTheme, act::ExpandAll,
    act::CollapseAll, act::ToggleRibbonCollapsed, act::SetBars, act::OpenPalette, act::ShowLog, act::OpenGenerator,
    act::OpenMasterPassword, act::OpenShortcuts, act::OpenAbout, act::OpenRecordings, act::OpenAiHelp, act::OpenSettings,
    act::ChooseImportSource, act::QuickConnect, act::StopAiControl, act::Quit, act::ToggleFullscreen, act::OpenDownloads,
    act::OpenExportAll, act::OpenImportAll, act::OpenTransfer>;

static_assert(std::variant_size_v<Action> == 74);

}  // namespace calv
