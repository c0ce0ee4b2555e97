/*
 * Runs one FreeRDP process and follows it from start to end text. rdp_command() creates the
 * container window, starts the process through spawn_freerdp() and returns a session; monitor(),
 * called again and again, then moves that session on: it finds FreeRDP's window, watches its size
 * and notices the exit. Two detached threads serve the process's pipes, and the scanner shares
 * only a RdpLastError slot with the session. Placements reach the window through sync_geometry(),
 * which works by comparison with last_placement_ and applied_, so code that replaces or moves a
 * window clears those first.
 */
#include "session/rdp/rdp_session.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/signals.hpp"
#include "base/utf8.hpp"
#include "session/x11/window_grabber.hpp"

namespace calv {

namespace {

constexpr XAtom kCardinal = 6;  // XA_CARDINAL

// Writes the whole text, retrying after interruptions, then closes the pipe so that FreeRDP
// sees the end of its input. A FreeRDP that already left makes the write fail quietly.
void write_stdin_thread(UniqueFd pipe, SecretString text) {
  // A pipe may take only part of the text, so `done` marks where the next write resumes.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(pipe.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Reached after success and failure alike, so this thread's copy of the password is erased in
  // both cases. The pipe closes when the parameter goes at the thread's end.
  text.wipe();
}

std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Remembers the last line of FreeRDP's error output that reports an error.
void rdp_output_thread(UniqueFd pipe, std::shared_ptr<RdpLastError> slot) {
  // A read can stop in the middle of a line; the unfinished piece waits here for the next one.
  // "ERR" then "OR x\n" is thus examined once, as "ERROR x".
  std::string pending;
  char buf[8192];
  const auto take = [&](std::string_view line) {
    line = trim_line(line);
    if (line.find("ERROR") != std::string_view::npos || line.find("ERRCONNECT") != std::string_view::npos ||
        line.find("ERRINFO") != std::string_view::npos)
      slot->set(std::string(line));
  };
  for (;;) {
    const ssize_t n = ::read(pipe.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      take(std::string_view(pending).substr(start, nl - start));
    // Erased only after the loop, because the views given to `take` point into `pending`.
    pending.erase(0, start);
  }
  // The last line may come without a line break.
  if (!pending.empty()) take(pending);
  // Must follow the last `take`: monitor() reads the slot as soon as it is finished, and a line
  // set later would be missing from the end text.
  slot->finish();
}

// Gives FreeRDP about 2 s to leave after SIGTERM, then kills it.
void rdp_close_wait_thread(Child child) {
  // 20 looks, 100 ms apart, make the 2 s.
  for (int i = 0; i < 20; ++i) {
    Result<std::optional<ExitStatus>> st = child.try_wait();
    if (!st || st->has_value()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  child.kill(SIGKILL);
  (void)child.wait();
}

// The exit code of an ended FreeRDP: its exit status, −1 when a signal ended it.
int exit_code_of(const ExitStatus& st) { return st.exited() ? st.code : -1; }

}  // namespace

Result<FreeRdpRun> spawn_freerdp(const FreeRdpCommand& command) {
  // A FreeRDP that leaves before reading its input makes the writer's write fail, never the
  // whole program end.
  ignore_sigpipe();
  FreeRdpInvocation inv = freerdp_invocation(command);
  SpawnOptions o;
  o.argv.reserve(inv.argv.size() + 1);
  o.argv.push_back(command.program);
  for (std::string& a : inv.argv) o.argv.push_back(std::move(a));
  o.in = Stdio::pipe();
  o.out = Stdio::null();
  o.err = Stdio::pipe();
  o.new_session = true;
  Result<Child> child = spawn(o);
  if (!child) return fail(fmt::format("Lancement de FreeRDP impossible : {}", child.error()));
  UniqueFd in = std::move(child->stdin_pipe());
  if (inv.feed_input)
    std::thread(write_stdin_thread, std::move(in), std::move(inv.input)).detach();
  else
    in.reset();
  // Shared because the scanner is detached: it may still be reading when the session has dropped
  // its own reference.
  auto slot = std::make_shared<RdpLastError>();
  std::thread(rdp_output_thread, std::move(child->stderr_pipe()), slot).detach();
  return FreeRdpRun{std::move(*child), std::move(slot)};
}

Result<std::unique_ptr<RdpSession>> rdp_command(bool embed, std::optional<XWindow> parent, const RdpLaunch& launch,
                                                const Clock& clock) {
  return rdp_command(detect_freerdp(), embed, parent, launch, clock);
}

Result<std::unique_ptr<RdpSession>> rdp_command(const std::optional<FreeRdpProgram>& program, bool embed,
                                                std::optional<XWindow> parent, const RdpLaunch& launch,
                                                const Clock& clock) {
  if (!program)
    return fail(
        "FreeRDP est introuvable. Installez-le avec : sudo apt install freerdp3-x11 (Debian/Ubuntu), sudo dnf "
        "install freerdp (Fedora) ou sudo pacman -S freerdp (Arch)");
  std::optional<XWindow> container;
  // Created before the arguments are built, since they carry the container's id. Without it
  // FreeRDP opens a window of its own.
  if (embed && parent) container = x11_create_child_window(*parent);
  std::optional<std::string> home;
  if (const char* h = std::getenv("HOME")) home = sanitize_utf8(h);
  FreeRdpCommand command;
  command.program = program->program;
  command.major = program->major;
  command.args = rdp_arguments(launch, container, home);
  command.password = launch.password;
  command.no_user = launch.user.empty();
  command.no_domain = launch.domain.empty();
  Result<FreeRdpRun> run = spawn_freerdp(command);
  if (!run) {
    // No session owns the container yet, so it is destroyed here.
    if (container) x11_destroy_window(*container);
    return fail(run.error());
  }
  auto s = std::make_unique<RdpSession>();
  // Kept as a pointer: the clock must outlive the session.
  s->clock_ = &clock;
  s->container_ = container;
  if (container) s->parent_ = parent;
  s->status_ = RdpStatus{RdpStatus::Kind::Text, fmt::format("Connexion à {}…", launch.host)};
  s->command_ = std::move(command);
  s->started_ = clock.now_mono();
  s->last_error_ = std::move(run->last_error);
  s->child_ = std::move(run->child);
  // Only a session that follows the tab and lies in a container watches for a server that keeps
  // its own resolution.
  s->awaiting_resolution_ = launch.display_mode != 1 && launch.display_mode != 2 && container.has_value();
  return s;
}

// FreeRDP is told to stop before the container that holds its window is destroyed.
RdpSession::~RdpSession() {
  close();
  if (container_) x11_destroy_window(*container_);
}

void RdpSession::monitor() {
  if (status_.ended()) return;
  const auto now = clock_->now_mono();
  // FreeRDP has exited, but its last error lines may still be in the pipe: the end text waits
  // for the scanner to reach the pipe's end, 2 s at most (a program FreeRDP left behind can
  // hold the pipe open).
  const auto output_read = [&] { return !last_error_ || last_error_->finished(); };
  if (exited_) {
    if (output_read() || now - exited_->at >= std::chrono::seconds(2)) end(exited_->code);
    return;
  }
  if (child_) {
    Result<std::optional<ExitStatus>> st = child_->try_wait();
    if (!st) {
      end(-1);
      return;
    }
    if (st->has_value()) {
      exited_ = Exited{exit_code_of(**st), now};
      if (output_read()) end(exited_->code);
      return;
    }
  }
  // Without a container there is no window to look for: a FreeRDP still running after 2 s counts
  // as connected.
  if (!container_) {
    if (now - started_ > std::chrono::seconds(2)) status_ = RdpStatus{RdpStatus::Kind::Active, {}};
    return;
  }
  if (window_) {
    // A zero width means that no size has been given to this window yet, so there is nothing to
    // compare.
    if (applied_.width == 0) return;
    std::optional<XWindowSize> size = x11_window_size(*window_);
    if (!size) return;
    // Once the resolution is settled, a window that changed size is simply put back to the applied
    // one. Before that, the difference is left alone, as it is the sign being watched for.
    if (!awaiting_resolution_) {
      if (*size != applied_)
        x11_resize_window(*window_, static_cast<std::int32_t>(applied_.width), static_cast<std::int32_t>(applied_.height));
      return;
    }
    // With 1280×720 applied, 1276×720 counts as followed, while 1024×768 starts an observation.
    const auto near = [](std::uint32_t a, std::uint32_t b) { return (a > b ? a - b : b - a) <= 8; };
    if (near(size->width, applied_.width) && near(size->height, applied_.height)) {
      resize_observation_.reset();
      return;
    }
    // Another size restarts the 5 s: only a size that holds still is taken as the server's own.
    if (!resize_observation_ || resize_observation_->size != *size) {
      resize_observation_ = Observed{*size, now};
      return;
    }
    if (std::chrono::duration_cast<std::chrono::seconds>(now - resize_observation_->since).count() >= 5) {
      // Nothing sets this again, so a session falls back to scaling at most once.
      awaiting_resolution_ = false;
      resize_observation_.reset();
      resize(size->width, size->height);
    }
    return;
  }
  // FreeRDP's window: the topmost child of the container carrying its process id.
  const std::vector<XWindow> children = x11_children(*container_);
  const pid_t pid = child_ ? child_->pid() : -1;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const std::vector<std::uint32_t> pids = x11_property_u32s(*it, "_NET_WM_PID", kCardinal);
    if (pids.empty()) continue;
    if (pid > 0 && pids.front() != static_cast<std::uint32_t>(pid)) continue;
    window_ = *it;
    applied_ = {};
    focus_wanted_ = true;
    connected_ = true;
    status_ = RdpStatus{RdpStatus::Kind::Active, {}};
    // The placement came before the window. It is cleared first, or sync_geometry() would see no
    // change and return; with `applied_` empty, the new window then gets its size.
    if (last_placement_) {
      const RdpPlacement again = *last_placement_;
      last_placement_.reset();
      sync_geometry(again);
    }
    return;
  }
  if (now - started_ > std::chrono::seconds(15))
    status_ = RdpStatus{RdpStatus::Kind::Text, "Connexion en cours… (le serveur met du temps à répondre)"};
}

// The container is hidden but kept; the destructor destroys it.
void RdpSession::end(int exit_code) {
  child_.reset();
  const std::string last = last_error_ ? last_error_->get() : std::string();
  status_ = RdpStatus{RdpStatus::Kind::Ended, rdp_end_text(exit_code, last, connected_)};
  if (container_) x11_place_window(*container_, 0, 0, 0, 0, false);
  window_.reset();
}

// The old process is killed and collected before the new one starts, so two never run for the same
// session.
void RdpSession::resize(std::uint32_t width, std::uint32_t height) {
  if (std::optional<Child> old = std::exchange(child_, std::nullopt)) {
    Result<std::optional<ExitStatus>> st = old->try_wait();
    if (st && !st->has_value()) {
      old->kill(SIGKILL);
      (void)old->wait();
    }
  }
  // The earlier size and the request to follow the tab would contradict the fixed size added
  // below. The edited list stays in `command_`.
  std::erase_if(command_.args,
                [](const std::string& a) { return a.starts_with("/size:") || a == "+dynamic-resolution"; });
  command_.args.push_back(fmt::format("/size:{}x{}", width, height));
  command_.args.push_back("/smart-sizing");
  Result<FreeRdpRun> run = spawn_freerdp(command_);
  if (!run) {
    status_ = RdpStatus{RdpStatus::Kind::Ended, run.error()};
    window_.reset();
    return;
  }
  child_ = std::move(run->child);
  // A new slot for the new run: the old scanner still writes to its own, so errors from the killed
  // process never reach this one.
  last_error_ = std::move(run->last_error);
  // The delay before the "slow server" text counts from the restart.
  started_ = clock_->now_mono();
  window_.reset();
  applied_ = {};
  connected_ = false;
  status_ = RdpStatus{RdpStatus::Kind::Text,
                      fmt::format("Le serveur garde sa résolution ({}×{}) : image mise à l'échelle…", width, height)};
}

void RdpSession::sync_geometry(const RdpPlacement& p) {
  if (!container_) return;
  if (last_placement_ && *last_placement_ == p) return;
  // Shown again after being hidden or moved to another window: FreeRDP's window is unmapped and
  // mapped once more. FreeRDP can be left not drawing (and the server not sending) after its
  // container went away and came back; its window mapping again is what makes it resume.
  const bool shown_again = p.visible && (!last_placement_ || !last_placement_->visible) && hidden_;
  x11_place_window(*container_, p.x, p.y, p.width, p.height, p.visible);
  if (!p.visible) hidden_ = true;
  // Without a window yet, `hidden_` stays set, so that the placement monitor() replays when the
  // window appears still does the remapping.
  if (shown_again && window_) {
    x11_remap_window(*window_);
    hidden_ = false;
  }
  // `applied_` is compared so that a mere move sends no resize; an empty size is never sent.
  if (p.visible && window_ && p.width > 0 && p.height > 0 &&
      (static_cast<std::uint32_t>(p.width) != applied_.width || static_cast<std::uint32_t>(p.height) != applied_.height)) {
    x11_resize_window(*window_, p.width, p.height);
    applied_ = XWindowSize{static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height)};
  }
  last_placement_ = p;
}

void RdpSession::set_rect(std::optional<RdpRect> rect) {
  if (!rect) {
    sync_geometry(RdpPlacement{0, 0, 0, 0, false});
    return;
  }
  sync_geometry(RdpPlacement{rect->x, rect->y, rect->width, rect->height, true});
  // When the window is not there yet, the wish for focus is kept for a later call.
  if (focus_wanted_ && window_) {
    x11_set_focus(*window_);
    focus_wanted_ = false;
  }
}

void RdpSession::move_container(XWindow parent) {
  if (!container_ || parent_ == parent) return;
  x11_move_to_parent(*container_, parent);
  parent_ = parent;
  hidden_ = true;
  // Forgotten so that the next placement, even an identical one, is applied in the new parent;
  // clearing `applied_` likewise forces the window's size to be sent again.
  last_placement_.reset();
  applied_ = XWindowSize{};
  focus_wanted_ = true;
}

void RdpSession::close() {
  if (container_) x11_place_window(*container_, 0, 0, 0, 0, false);
  // Taking the child out leaves nothing to signal on a second call. The wait for its exit goes to
  // a thread, because the interface thread must not stand still for 2 s.
  if (std::optional<Child> c = std::exchange(child_, std::nullopt)) {
    Result<std::optional<ExitStatus>> st = c->try_wait();
    if (st && !st->has_value()) {
      c->kill(SIGTERM);
      std::thread(rdp_close_wait_thread, std::move(*c)).detach();
    }
  }
  window_.reset();
  if (!status_.ended()) status_ = RdpStatus{RdpStatus::Kind::Ended, "Session fermée"};
}

FrameGrabber RdpSession::frame_grabber() const {
  if (!container_) return FrameGrabber();
  // Bound to the container, whose id stays the same when a restart replaces FreeRDP's window.
  return window_frame_grabber(*container_);
}

}  // namespace calv
