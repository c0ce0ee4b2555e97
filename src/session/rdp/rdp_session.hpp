// An RDP session: FreeRDP running as an outside program that draws into a container window
// of ours (or into its own window when there is no X display), its password handed over its
// standard input, its error output scanned for the last error line, its window kept at the
// tab's size, restarted with scaling when the server keeps its resolution, and its end turned
// into a French text. Everything but the three small threads runs on the interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.hpp"
#include "base/frame_grabber.hpp"
#include "base/result.hpp"
#include "base/spawn.hpp"
#include "session/rdp/freerdp_command.hpp"
#include "session/x11/x11_window.hpp"

namespace calv {

struct RdpStatus {
  enum class Kind { Text, Active, Ended };
  Kind kind = Kind::Text;
  std::string text;
  bool ended() const { return kind == Kind::Ended; }
  friend bool operator==(const RdpStatus&, const RdpStatus&) = default;
};

// FreeRDP's last error line, written by the scanner of its error output and read by the
// session once FreeRDP has ended and the scanner has reached the end of that output.
class RdpLastError {
 public:
  void set(std::string line) {
    std::lock_guard lock(mu_);
    text_ = std::move(line);
  }
  std::string get() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  void finish() {
    std::lock_guard lock(mu_);
    finished_ = true;
  }
  bool finished() const {
    std::lock_guard lock(mu_);
    return finished_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
  bool finished_ = false;
};

struct RdpPlacement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool visible = false;
  friend bool operator==(const RdpPlacement&, const RdpPlacement&) = default;
};

struct RdpRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A started FreeRDP: the process (its pipes already handed to the writer and the scanner)
// and the slot its scanner fills.
struct FreeRdpRun {
  Child child;
  std::shared_ptr<RdpLastError> last_error;
};

// Starts FreeRDP in a session of its own with `command`: standard output discarded, the
// arguments and password written to its standard input by one thread, its error output read
// by another. "Lancement de FreeRDP impossible : {}" when it cannot start.
Result<FreeRdpRun> spawn_freerdp(const FreeRdpCommand& command);

class RdpSession {
 public:
  RdpSession() = default;
  RdpSession(const RdpSession&) = delete;
  RdpSession& operator=(const RdpSession&) = delete;
  // Closed as by close(), then the container window is destroyed.
  ~RdpSession();

  // The per-frame watch: FreeRDP's end, its window showing up in the container, its size
  // kept or the fall-back to scaling when the server keeps its resolution. Never waits.
  void monitor();
  // Places the container (x, y, width, height in pixels of the parent window) and sizes
  // FreeRDP's window to it; nothing when the placement is unchanged.
  void sync_geometry(const RdpPlacement& placement);
  // Shows the session in `rect`, or hides it with none; the first showing after the window
  // appeared gives it the keyboard focus.
  void set_rect(std::optional<RdpRect> rect);
  // Moves the container, FreeRDP's window inside, into `parent` (the application's window or
  // a window of the session's own), hidden until the next placement, which is applied in full
  // (FreeRDP's window sized again) and gives the keyboard focus. Nothing when it lies there.
  void move_container(XWindow parent);
  // Hides the container, asks FreeRDP to stop (killed after about 2 s) and ends the status
  // with "Session fermée" unless it had ended. Calling it again changes nothing.
  void close();

  const RdpStatus& status() const { return status_; }
  std::optional<XWindow> container() const { return container_; }
  // The window the container lies in.
  std::optional<XWindow> parent() const { return parent_; }
  std::optional<XWindow> window() const { return window_; }
  const FreeRdpCommand& command() const { return command_; }
  // FreeRDP's process id while it runs, else -1.
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  bool awaiting_resolution() const { return awaiting_resolution_; }
  // The picture of FreeRDP's window (or of the container until it shows).
  FrameGrabber frame_grabber() const;

 private:
  friend Result<std::unique_ptr<RdpSession>> rdp_command(const std::optional<FreeRdpProgram>& program, bool embed,
                                                         std::optional<XWindow> parent, const RdpLaunch& launch,
                                                         const Clock& clock);
  void end(int exit_code);
  // Restarts FreeRDP at a fixed size with scaling: the server kept its resolution.
  void resize(std::uint32_t width, std::uint32_t height);

  const Clock* clock_ = &system_clock();
  std::optional<XWindow> container_;
  std::optional<XWindow> parent_;
  std::optional<XWindow> window_;
  RdpStatus status_;
  FreeRdpCommand command_;
  Clock::Mono started_{};
  struct Observed {
    XWindowSize size;
    Clock::Mono since{};
  };
  std::optional<Observed> resize_observation_;
  std::shared_ptr<RdpLastError> last_error_;
  XWindowSize applied_;
  std::optional<Child> child_;
  std::optional<RdpPlacement> last_placement_;
  // The container was hidden or moved since FreeRDP's window was last shown.
  bool hidden_ = false;
  bool focus_wanted_ = true;
  bool awaiting_resolution_ = false;
  bool connected_ = false;  // FreeRDP's window showed during the current run
  // FreeRDP has exited; its end waits for the scanner to read the last of its error output.
  struct Exited {
    int code = 0;
    Clock::Mono at{};
  };
  std::optional<Exited> exited_;
};

// With `program`, the FreeRDP found (none: not installed), creates the container on `parent`
// when `embed` is asked (none without an X display), builds the arguments and starts FreeRDP.
// The error is the French text to show.
Result<std::unique_ptr<RdpSession>> rdp_command(const std::optional<FreeRdpProgram>& program, bool embed,
                                                std::optional<XWindow> parent, const RdpLaunch& launch,
                                                const Clock& clock = system_clock());
// The same with FreeRDP detected first (which may run `xfreerdp /version`).
Result<std::unique_ptr<RdpSession>> rdp_command(bool embed, std::optional<XWindow> parent, const RdpLaunch& launch,
                                                const Clock& clock = system_clock());

}  // namespace calv
