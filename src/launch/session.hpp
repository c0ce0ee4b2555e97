// One open connection: the copy of the entry it was opened from, its per-kind payload and
// the bookkeeping the window needs (id, name, target, opening time, end handling). Owned by
// the App, shown in a tab, a pane or a detached window, polled once per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "model/entry.hpp"
#include "session/term/term_session.hpp"

namespace calv {

// The per-kind payload. Terminal sessions (ssh, PowerShell, command, telnet) are here; the
// VNC, embedded-program and RDP payloads join with their sessions.
using SessionKind = std::variant<std::unique_ptr<TermSession>>;

struct Session {
  Entry entry;            // copy of the entry handed to the opening, secrets emptied
  SessionKind kind;
  std::string name;       // the entry's name at opening: tab label and log lines
  std::string target;     // target_label of the entry at opening
  std::uint64_t id = 0;   // unique during the run
  std::uint64_t entry_id = 0;  // 0 for a temporary entry (quick connect)
  std::int64_t opened = 0;     // local wall-clock seconds at opening or reopening
  bool end_handled = false;
  EntryKind entry_kind = EntryKind::Ssh;
  bool focus_wanted = true;  // the view takes the keyboard focus the next time it is drawn

  // The terminal payload, or null for another kind.
  TermSession* term() const;
  bool ended() const;
  // "Active" for an active terminal, "Connectée" for the other kinds when active; the text
  // of a starting or ended session.
  std::string status_label() const;
};

}  // namespace calv
