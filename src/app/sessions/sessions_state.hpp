// Sessions: the open sessions in tab order, those shown in a window of their own, the last
// reachability answer of each entry, the session full-screen mode with the window's own
// full-screen state it gives back, and the size of new terminals. The panes are the mosaic's
// (workspace/mosaic_state.hpp), the file-transfer panels the sftp area's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "app/settings/freerdp_lookup.hpp"
#include "base/secret.hpp"
#include "launch/session.hpp"
#include "model/credentials.hpp"
#include "model/entry.hpp"
#include "session/x11/x11_press_watch.hpp"
#include "vaults/fetch.hpp"

namespace calv {

// Last known answer of a reachability probe.
struct Reachability {
  enum class State : std::uint8_t { Testing, Reachable, Unreachable };
  State state = State::Testing;
  std::uint32_t millis = 0;  // with Reachable
  std::string message;       // with Unreachable
};

// Size in physical pixels of the area where the active session is drawn.
struct SessionArea {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Where a terminal session's text log and recording come from: the recording subsystem
// sets these. Without them a session opens without a text log or a recording.
struct TermRecordHooks {
  // The session's text log in `folder`, its header written.
  std::function<Result<std::unique_ptr<TermOutputSink>>(const std::filesystem::path& folder,
                                                        const std::string& name, const std::string& target)>
      open_text_log;
  // A new recording of `kind` ("term"), encrypted with `key` when given; its size events come
  // through TermOutputSink::resized.
  std::function<Result<std::unique_ptr<TermOutputSink>>(const std::filesystem::path& folder, std::string_view kind,
                                                        const std::string& name, const std::string& target,
                                                        const SecretKey* key)>
      create_recorder;
};

struct SessionsState {
  std::vector<std::unique_ptr<Session>> sessions;  // tab order
  std::uint64_t next_session_id = 1;               // never given twice in a run
  // Sessions shown in a window of their own ("Fenêtre séparée").
  std::set<std::uint64_t> detached;
  // What each window of their own shown in the last frame handed its GUI context of the
  // theme and zoom (forgotten with the window).
  struct DetachedTheme {
    std::optional<bool> applied_dark;
    float applied_zoom = 1.0f;
  };
  std::map<std::uint64_t, DetachedTheme> detached_theme;
  // The X11 id of each window of their own shown in the last frame, by session id.
  std::map<std::uint64_t, std::uint32_t> detached_x11;
  std::map<std::uint64_t, Reachability> reachability;  // entry id -> last answer
  bool session_fullscreen = false;
  bool fullscreen_bar_shown = false;
  bool window_fullscreen = false;

  // Measured by the pane area every frame; absent until a session area was drawn (new
  // terminals then keep the size they have).
  std::optional<SessionArea> session_area;
  // The size of new terminals: fitted to the session area at each opening, kept when it
  // cannot be measured.
  TermSize term_size;
  std::optional<std::uint32_t> main_window_id;  // the window's own X11 id, when known
  // The presses inside the window and the windows of their own as the X server sees them,
  // those that outside windows placed in them take included: heard on a thread of their own
  // once the window's id is known, they enter the main frame's input (ev::ServerPress).
  std::unique_ptr<X11PressWatch> press_watch;
  Channel<XPress> presses = Channel<XPress>::unbounded();
  // Entries whose vault fetch is under way; what starts a fetch (a detached thread that
  // reports on `vault_results`; tests put their own).
  std::set<std::uint64_t> vault_fetching;
  std::function<void(VaultFetchJob)> start_vault_fetch;
  Channel<VaultFetchResult> vault_results = Channel<VaultFetchResult>::unbounded();
  // What a fetch obtained, from its arrival until the resumed opening takes it (entry id),
  // then while its session lives (session id).
  std::map<std::uint64_t, VaultLease> vault_leases;
  std::map<std::uint64_t, VaultLease> session_leases;
  TermRecordHooks records;
  // The FreeRDP client, looked for from the start on a thread of its own; the remote-desktop
  // settings show the same answer.
  FreeRdpLookup freerdp;
  // RDP openings that wait for the lookup (only `xfreerdp`, whose version is not known yet),
  // resumed by the tick once it has answered.
  struct RdpWaiting {
    Entry entry;
    bool stored = false;
    std::optional<ResolvedCredentials> creds;
  };
  std::vector<RdpWaiting> rdp_waiting;
};

}  // namespace calv
