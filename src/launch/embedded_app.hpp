// Outside programs whose X11 window is pulled into a tab: a web page in a browser of the
// Chromium family in app mode, an external VNC viewer, and a RustDesk connection. This holds
// their starters, the record their session keeps (the payload of an embedded session), the
// per-frame watch that finds the program's window and notices its end, the placement in the
// tab and the closing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "base/spawn.hpp"
#include "session/term/term_session.hpp"

namespace calv {

// An error read from RustDesk's log and not yet taken by the window; `login_help` asks for
// the notice that explains the account the public server now requires.
struct EmbeddedError {
  std::string message;
  bool login_help = false;
  friend bool operator==(const EmbeddedError&, const EmbeddedError&) = default;
};

// A rectangle in pixels of the application's window.
struct EmbeddedRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const EmbeddedRect&, const EmbeddedRect&) = default;
};

// Where the window goes inside the application's window, and whether it shows.
struct EmbeddedPlacement {
  EmbeddedRect rect;
  bool visible = false;
  friend bool operator==(const EmbeddedPlacement&, const EmbeddedPlacement&) = default;
};

// One RustDesk log file and how many of its bytes were read already.
struct LogWatch {
  std::string path;
  std::uint64_t read = 0;
};

class EmbeddedApp {
 public:
  // The shared start of the three starters: no window yet, "Démarrage de {}…" with the label.
  EmbeddedApp(Child child, std::optional<std::string> window_class, std::string label,
              const Clock& clock = system_clock());
  EmbeddedApp(const EmbeddedApp&) = delete;
  EmbeddedApp& operator=(const EmbeddedApp&) = delete;
  // A record dropped without close() (the session discarded) still ends its program and
  // removes its files.
  ~EmbeddedApp();

  const TermStatus& status() const { return status_; }
  const std::string& label() const { return label_; }
  const std::optional<std::string>& window_class() const { return window_class_; }
  const std::optional<std::pair<std::string, std::string>>& title_pattern() const { return title_pattern_; }
  std::optional<std::uint32_t> window() const { return window_; }
  std::optional<std::uint32_t> container() const { return container_; }
  // The window the container lies in: the application's window, or a detached one.
  std::optional<std::uint32_t> parent() const { return parent_; }
  bool focus_wanted() const { return focus_wanted_; }
  const std::optional<EmbeddedPlacement>& last_placement() const { return last_placement_; }
  const std::vector<std::string>& temp_folders() const { return temp_folders_; }
  const std::vector<LogWatch>& log_watch() const { return log_watch_; }
  pid_t pid() const { return child_.pid(); }

  // The error read from RustDesk's log, taken once.
  std::optional<EmbeddedError> take_pending_error() { return std::exchange(pending_error_, std::nullopt); }
  const std::optional<EmbeddedError>& pending_error() const { return pending_error_; }

  // The per-frame watch: RustDesk's log, the program's end, finding and embedding its
  // window into a container under `main_window` (nothing is searched without one).
  void poll(std::optional<std::uint32_t> main_window);

  // Applies a placement to the container and the window once both exist; the same placement
  // twice touches nothing.
  void sync_geometry(EmbeddedPlacement placement);
  // The tab's rectangle for this frame, or none to hide the window. The first visible
  // rectangle after the window was found gives it the keyboard focus.
  void set_rect(std::optional<EmbeddedRect> rect);
  // Forgets the requested rectangle and hides the window (the session is not drawn).
  void hide();
  // Removes the temporary files (failures ignored) and empties the list.
  void remove_temp_files();

  // Moves the container, the program's window inside, into `parent` (the application's
  // window or a window of the session's own), hidden until the next placement, which is
  // applied in full and gives the keyboard focus. Nothing when it lies there already.
  void move_container(std::uint32_t parent);

  // Ends the session: the browser and the viewer are killed, RustDesk's window is asked to
  // close. `program_exit`: the application is quitting, so the profile folders are removed
  // now instead of on a thread of their own.
  void close(bool program_exit);

  // For the starters.
  void set_status(TermStatus status) { status_ = std::move(status); }
  void add_temp_folder(std::string path) { temp_folders_.push_back(std::move(path)); }
  void add_temp_file(std::string path) { temp_files_.push_back(std::move(path)); }
  void set_log_watch(std::vector<LogWatch> files) { log_watch_ = std::move(files); }
  void set_title_pattern(std::string prefix, std::string suffix) {
    title_pattern_ = std::pair(std::move(prefix), std::move(suffix));
  }

 private:
  void poll_titled(std::optional<std::uint32_t> main_window);
  void poll_by_pid(std::optional<std::uint32_t> main_window);
  void read_logs();
  bool ensure_container(std::uint32_t main_window);
  void found_window(std::uint32_t window);
  void end(std::string text);

  const Clock* clock_;
  Child child_;
  std::optional<std::uint32_t> window_;
  std::optional<std::uint32_t> container_;
  std::optional<std::uint32_t> parent_;
  TermStatus status_;
  std::vector<std::string> temp_files_;
  std::vector<std::string> temp_folders_;
  std::vector<LogWatch> log_watch_;
  std::optional<std::string> window_class_;
  std::optional<std::pair<std::string, std::string>> title_pattern_;
  std::optional<EmbeddedError> pending_error_;
  Clock::Mono started_;
  Clock::Mono waiting_since_;
  Clock::Mono last_log_check_;
  std::string label_;
  // The last rectangle set_rect was given: none yet, hidden (nullopt inside), or visible.
  std::optional<std::optional<EmbeddedRect>> requested_;
  std::optional<EmbeddedPlacement> last_placement_;
  bool focus_wanted_ = true;
  bool closed_ = false;
};

// ---- Starting --------------------------------------------------------------------------

// The browser's arguments for a page: app mode, its own profile and window class, the tab's
// size (at least 400 × 300).
std::vector<std::string> web_browser_args(std::string_view url, std::string_view profile, std::string_view window_class,
                                          std::int32_t width, std::int32_t height);

// RustDesk's arguments after its leading words: "--connect" and the id, then "--password"
// and the password when there is one.
std::vector<std::string> rustdesk_args(std::string_view id, std::string_view password);

// The RustDesk log files watched for connection errors, from APPDATA and HOME.
std::vector<std::string> rustdesk_log_files();

// The message for the part of a RustDesk log written since the last read, when it holds a
// "Connection closed: " line (the last one decides).
std::optional<EmbeddedError> rustdesk_log_error(std::string_view fresh);

// Removes each folder with its contents, never following a link, in rounds a quarter of a
// second apart, at most 20 rounds; a folder still in use is tried again in the next round.
void remove_folders_patiently(const std::vector<std::string>& folders);

}  // namespace calv
