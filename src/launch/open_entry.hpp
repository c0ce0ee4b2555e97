// Opening an entry as a session: the one place where the host, user, domain and password of
// an entry (with its credentials already resolved) are checked before any program, socket or
// script sees them, where each kind's default port is applied, where the size of new
// terminals is computed (the caller keeps it between openings), and where each kind goes to
// its starter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "base/waker.hpp"
#include "launch/session.hpp"
#include "model/entry.hpp"
#include "model/settings.hpp"
#include "session/rdp/freerdp_command.hpp"

namespace calv {

// The grid that fits an area of `area_w` x `area_h` physical pixels at `zoom` pixels per
// point (at least 0.5), with cells of `char_w` x `row_h` points: 16 points of width and 12 of
// height are the view's margins; columns 10..1000, rows 3..500. Nothing when a cell size is
// not above 0 (the grid then keeps its value).
std::optional<TermSize> fit_terminal_grid(std::int32_t area_w, std::int32_t area_h, float zoom, float char_w,
                                              float row_h);

// The monospace cell at a size in points: the advance of "M" and the row height, in points.
struct CellMetrics {
  float char_w = 0;
  float row_h = 0;
};

// What the opening needs besides the entry and its credentials.
struct OpenContext {
  std::uint64_t session_id = 0;  // the new session's id, or the reopened session's own
  std::shared_ptr<Waker> waker;  // repaint requests from the sessions' threads
  const Clock* clock = &system_clock();
  // Size in physical pixels of the area where the last session was drawn.
  std::int32_t area_w = 0;
  std::int32_t area_h = 0;
  float zoom = 1.0f;  // the GUI's pixels per point
  // The font's cell at a size in points; without it (no GUI) new terminals keep their size.
  std::function<CellMetrics(float size_points)> cell_metrics;
  std::optional<std::uint32_t> main_window;  // the window's own X11 id, when known
  // The FreeRDP client an RDP opening starts; without it, detect_freerdp (which may run
  // `xfreerdp /version` on the calling thread).
  std::function<std::optional<FreeRdpProgram>()> freerdp;
  // The size of a terminal this opening starts (see new_terminal_size).
  TermSize term_size;
};

// The size of new terminals: the grid that fits the context's area with the font's cell at the
// settings' terminal font size (kept to 8..32 points), or `kept` (the caller's previous one)
// when there is no cell or it has no size.
TermSize new_terminal_size(const Settings& settings, const OpenContext& ctx, TermSize kept);

// The entry as a running session payload, or the ready-to-show reason why it cannot open
// (nothing is started then). `user`, `password` and `domain` are the resolved credentials; for
// SSH the entry's key file and passphrase are already the resolved key.
Result<SessionKind> open_entry_session(const Entry& entry, std::string_view user, const SecretString& password,
                                       std::string_view domain, const Settings& settings, const OpenContext& ctx);

// The shell commands of the PowerShell and command kinds, as run by /bin/sh -c.
std::string powershell_command(std::string_view host, std::uint16_t port, std::string_view user,
                               std::string_view domain);
std::string command_session_command(std::string_view command);

}  // namespace calv
