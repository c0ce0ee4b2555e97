// One open connection: the copy of the entry it was opened from, its per-kind payload and
// the bookkeeping the window needs (id, name, target, opening time, end handling). Owned by
// the App, shown in a tab, a pane or a detached window, polled once per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "launch/embedded_app.hpp"
#include "model/entry.hpp"
#include "session/rdp/rdp_session.hpp"
#include "session/term/term_session.hpp"
#include "session/vnc/vnc_session.hpp"

namespace calv {

// The per-kind payload: terminal sessions (ssh, PowerShell, command, telnet), the built-in VNC
// client, RDP through FreeRDP, and outside programs whose window sits in the tab (web pages,
// external VNC viewers, RustDesk).
using SessionKind = std::variant<std::unique_ptr<TermSession>, std::unique_ptr<VncSession>,
                                 std::unique_ptr<RdpSession>, std::unique_ptr<EmbeddedApp>>;

// Text (starting, waiting, a message), Active (connected) or Ended (with why). Every payload
// holds one.
using SessionStatus = TermStatus;

// The data of the recording event that gives a terminal's size: the column count, then the
// row count, each as an unsigned 16-bit little-endian value (event type 'r').
inline constexpr char kRecordSizeEvent = 'r';
inline constexpr char kRecordOutputEvent = 'o';
std::string record_size_event_data(unsigned cols, unsigned rows);

struct Session {
  Entry entry;            // copy of the entry handed to the opening, secrets emptied
  SessionKind kind;
  std::string name;       // the entry's name at opening: tab label and log lines
  std::string target;     // target_label of the entry at opening
  std::uint64_t id = 0;   // unique during the run
  std::uint64_t entry_id = 0;  // 0 for a temporary entry (quick connect)
  std::int64_t opened = 0;     // local wall-clock seconds at opening or reopening
  bool end_handled = false;    // the App has handled the end (log line, lease)
  EntryKind entry_kind = EntryKind::Ssh;
  bool focus_wanted = true;  // the view takes the keyboard focus the next time it is drawn

  // The terminal payload, or null for another kind.
  TermSession* term() const;
  // The built-in VNC client's payload, or null for another kind.
  VncSession* vnc() const;
  // The RDP payload, or null for another kind.
  RdpSession* rdp() const;
  // The embedded outside program's payload, or null for another kind.
  EmbeddedApp* embedded() const;
  SessionStatus status() const;
  bool ended() const { return status().ended(); }
  // "Active" for an active terminal, "Connectée" for the other kinds when active; the text
  // of a starting or ended session.
  std::string status_label() const;

  // Ends the connection by kind. A terminal that had not ended shows "Session fermée"; its
  // text log and recording are finished once. Calling it again changes nothing.
  // `program_exit`: the application is quitting (embedded programs remove their profile
  // folders before returning).
  void close(bool program_exit = false);
  // The per-frame poll: output into the emulator, the log and the recording, progress and
  // end texts, the child's exit, the auto-typed password (terminal and telnet sessions).
  // `main_window` is the window's own X11 id when known (embedded programs use it).
  void poll(std::optional<std::uint32_t> main_window);

  // Whether the session may be shown in a window of its own: a terminal or VNC session
  // always, an embedded program once its window was found, an RDP session once FreeRDP's
  // window is known.
  bool can_leave_tab() const;
  // Moves the container of an embedded program's or FreeRDP's window (the outside window
  // inside it) into the X11 window `parent`: the application's window or the session's own
  // window. Nothing for the other kinds, or where it lies already.
  void move_outside_window(std::uint32_t parent);
};

}  // namespace calv
