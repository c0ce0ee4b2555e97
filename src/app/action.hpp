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
struct ToggleSftpPanel { std::uint64_t session = 0; };
struct UploadToSftp { std::uint64_t session = 0; };
struct WakeOnLan { std::uint64_t id = 0; };
struct ToggleBroadcastTyping {};
struct SaveWorkspace { std::string name; };
struct OpenWorkspace { std::size_t index = 0; };
struct DeleteWorkspace { std::size_t index = 0; };
}  // namespace act

// The 46 requests, in their declaration order.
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
    act::ToggleDetached, act::ToggleSftpPanel, act::UploadToSftp, act::WakeOnLan,
    act::ToggleBroadcastTyping, act::SaveWorkspace, act::OpenWorkspace, act::DeleteWorkspace>;

static_assert(std::variant_size_v<Action> == 46);

}  // namespace calv
