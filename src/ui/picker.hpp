// The file chooser: every place that picks a file or a folder goes through one request kind,
// with its title, start folder, filter and selection mode. The desktop's own chooser runs on a
// thread of its own (the XDG desktop portal over D-Bus, else the zenity program), so the
// interface keeps drawing; the frame polls the result without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"

namespace calv {

// One request: the kind (0 to 11), the import source for kind 2, the file-transfer panel for
// kind 8.
struct PickerKind {
  std::uint8_t kind = 0;
  std::uint8_t sub = 0;
  std::uint64_t target = 0;
  friend bool operator==(const PickerKind&, const PickerKind&) = default;
};
namespace picker_kind {
inline constexpr std::uint8_t SshKey = 0, LogFolder = 1, ImportSource = 2, JsonImport = 3,
                              JsonExport = 4, SshClient = 5, VncViewer = 6, RustDeskProgram = 7,
                              UploadFiles = 8, ExportAll = 9, ImportAll = 10, BackupFolder = 11;
}

enum class PickerSelection { OneFile, SeveralFiles, OneFolder, SaveAs };
enum class StartPlace { None, SshFolder, Home, Downloads, Documents, UsrBin };

struct PickerFilter {
  std::string label;
  std::vector<std::string> extensions;
  friend bool operator==(const PickerFilter&, const PickerFilter&) = default;
};

// What a kind asks for.
struct PickerSpec {
  std::string title;
  StartPlace start = StartPlace::None;
  std::optional<PickerFilter> filter;
  PickerSelection selection = PickerSelection::OneFile;
};
PickerSpec picker_spec(PickerKind kind);

// The user folders the start places stand for.
struct PickerFolders {
  std::string home;       // HOME; empty when unset
  std::string downloads;  // xdg-user-dir DOWNLOAD
  std::string documents;  // xdg-user-dir DOCUMENTS
};
// HOME from the environment, the two user folders through `user_dir` (the model's
// xdg_user_dir in the program).
PickerFolders picker_folders(const std::function<std::string(std::string_view)>& user_dir);

// Everything the native chooser is given.
struct PickerRequest {
  std::string title;
  std::optional<std::string> start_folder;  // with "/" appended except for the save kinds
  std::optional<std::string> suggested_name;  // save kinds: the field's name or the default
  std::optional<PickerFilter> filter;
  PickerSelection selection = PickerSelection::OneFile;
  friend bool operator==(const PickerRequest&, const PickerRequest&) = default;
};
inline constexpr std::string_view kDefaultExportName = "export-connexions.json";
// The start folder from the field (its first ";"-separated path, a folder or the parent of
// one), else the kind's place when it exists; the suggested name from the field.
PickerRequest build_picker_request(PickerKind kind, std::string_view field_text,
                                   const PickerFolders& folders);

// What the chooser thread sends once.
struct PickResult {
  std::optional<std::string> path;  // several files: joined by "; "
  bool unavailable = false;          // neither the portal nor zenity could show a chooser
};

// The native chooser, run on the chooser thread. Tries the desktop portal, then zenity.
PickResult run_native_chooser(const PickerRequest& request);
// The zenity part alone, and its argument vector (after the program name).
std::vector<std::string> zenity_arguments(const PickerRequest& request);
PickResult run_zenity(const PickerRequest& request);
// The portal part alone: nothing when no portal answers on the session bus.
std::optional<PickResult> run_portal(const PickerRequest& request);
// A "file://" URI the portal returns, as a local path (percent escapes decoded).
std::optional<std::string> portal_uri_to_path(std::string_view uri);

// The handle of a running chooser.
struct FilePick {
  Receiver<PickResult> rx;
  Clock::Mono started;
  PickerKind kind;
};
using RepaintFn = std::function<void()>;
using ChooserFn = std::function<PickResult(const PickerRequest&)>;
// Starts the chooser thread (detached) and returns at once. `repaint` is called after the
// result is sent. `chooser` replaces the native chooser in tests.
FilePick start_file_picker(PickerKind kind, RepaintFn repaint, std::string_view field_text,
                           const PickerFolders& folders, const Clock& clock = system_clock(),
                           ChooserFn chooser = {});

// The frame's poll, without waiting.
struct PickPoll {
  enum class State { Pending, Chosen, Cancelled, Failed } state = State::Pending;
  std::string path;     // Chosen
  std::string message;  // Failed: the status line's error
};
inline constexpr std::string_view kPickerFailedMessage =
    "Impossible d'ouvrir la fenêtre de sélection de fichiers (installez le paquet zenity)";
// An empty end within 0.4 s of the start, or one the chooser reported as unavailable, is a
// chooser that failed to open; a slower empty end is a cancel.
PickPoll poll_file_pick(FilePick& pick, const Clock& clock = system_clock());

}  // namespace calv
