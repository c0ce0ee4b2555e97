#include "session/term/pty_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "base/os_error.hpp"

namespace calv {

namespace {

constexpr std::size_t kReadSize = 16384;

int dup_cloexec(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

winsize grid_size(unsigned cols, unsigned rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols < 3 ? 2 : std::min(cols, 65535u));
  ws.ws_row = static_cast<unsigned short>(rows < 3 ? 2 : std::min(rows, 65535u));
  return ws;
}

// Waits until `fd` is ready for `events` or the stop signal arrives; false on the latter.
bool wait_ready(int fd, short events, int stop_fd) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || p[1].revents) return false;
    return true;  // ready, or an error or hang-up the next read or write reports
  }
}

// The master is non-blocking: each wake-up reads what the terminal holds at once, up to
// kTermReadGather bytes, and sends it as one event.
void pty_reader_thread(UniqueFd fd, UniqueFd stop, Sender<TermEvent> events,
                       std::shared_ptr<Waker> waker) {
  bool stopped = false;
  bool end = false;
  while (!end) {
    if (!wait_ready(fd.get(), POLLIN, stop.get())) {
      stopped = true;
      break;
    }
    std::string chunk;
    while (chunk.size() < kTermReadGather) {
      std::size_t old = chunk.size();
      chunk.resize(old + kReadSize);
      ssize_t n = ::read(fd.get(), chunk.data() + old, kReadSize);
      chunk.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // End of file, or EIO once the child side of the terminal is closed.
      end = true;
      break;
    }
    if (chunk.empty()) continue;
    // Waits while the queue is full; fails once the interface dropped the receiver.
    if (!events.send(TermEvent::data(std::move(chunk)))) {
      stopped = true;
      break;
    }
    if (waker) waker->request_repaint();
  }
  if (!stopped) {
    (void)events.send(TermEvent::ended(""));
    if (waker) waker->request_repaint();
  }
}

void pty_writer_thread(UniqueFd fd, UniqueFd stop, Receiver<std::string> rx) {
  while (auto bytes = rx.recv()) {
    std::string_view rest = *bytes;
    while (!rest.empty()) {
      ssize_t n = ::write(fd.get(), rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The child does not read: wait for room, or for the end of the session.
        if (!wait_ready(fd.get(), POLLOUT, stop.get())) return;
        continue;
      }
      return;  // a write error or a write of nothing ends the thread
    }
  }
}

std::string working_folder() {
  if (const char* home = std::getenv("HOME")) {
    struct stat st {};
    if (*home && ::stat(home, &st) == 0 && S_ISDIR(st.st_mode)) return home;
  }
  return "/";
}

}  // namespace

Result<std::unique_ptr<PtyChild>> spawn_pty(
    const std::string& command, const std::vector<std::pair<std::string, std::string>>& env,
    unsigned cols, unsigned rows, Sender<TermEvent> events, std::shared_ptr<Waker> waker) {
  winsize ws = grid_size(cols, rows);

  // 1-2. The pair, both ends close-on-exec so no other child inherits them. The master is
  // non-blocking so that its threads can wait for it and for their stop signal together.
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return fail(fmt::format("Pseudo-terminal indisponible ({})", last_os_error_text()));
  char name[128];
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
      ::ptsname_r(master.get(), name, sizeof name) != 0) {
    return fail(fmt::format("Pseudo-terminal indisponible ({})", last_os_error_text()));
  }
  UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave || ::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) {
    return fail(fmt::format("Pseudo-terminal indisponible ({})", last_os_error_text()));
  }
  if (auto nb = set_nonblocking(master.get()); !nb) {
    return fail(fmt::format("Pseudo-terminal indisponible ({})", nb.error()));
  }

  // 3-5. The slave side becomes the child's three standard streams and its controlling
  // terminal; the spawning helper resets its signals and closes every other descriptor.
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", command};
  o.in = o.out = o.err = Stdio::from_fd(slave.get());
  o.controlling_terminal = true;
  o.cwd = working_folder();
  o.env = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}};
  for (const auto& [k, v] : env) o.env.emplace_back(k, v);
  auto started = spawn_staged(o);
  slave.reset();
  if (!started) {
    const SpawnFailure& f = started.error();
    switch (f.stage) {
      case SpawnStage::Prepare:
        return fail(fmt::format("Pseudo-terminal : {}", f.text));
      case SpawnStage::Session:
        return fail(f.text);
      case SpawnStage::Start:
        break;
    }
    return fail(fmt::format("Impossible de démarrer « {} » : {}", command, f.text));
  }

  std::unique_ptr<PtyChild> child(new PtyChild());
  child->child_ = std::move(*started);
  child->master_ = std::move(master);

  // 6. One descriptor of the master for each thread, and their common stop signal. On a
  // failure the guard (the destructor) ends the child.
  UniqueFd rfd(dup_cloexec(child->master_.get()));
  if (!rfd) return fail(last_os_error_text());
  UniqueFd wfd(dup_cloexec(child->master_.get()));
  if (!wfd) return fail(last_os_error_text());
  child->stop_.reset(::eventfd(0, EFD_CLOEXEC));
  if (!child->stop_) return fail(last_os_error_text());
  UniqueFd rstop(dup_cloexec(child->stop_.get()));
  UniqueFd wstop(dup_cloexec(child->stop_.get()));
  if (!rstop || !wstop) return fail(last_os_error_text());
  auto wch = Channel<std::string>::unbounded();
  child->writer_ = std::move(wch.tx);
  child->reader_thread_ =
      std::thread(pty_reader_thread, std::move(rfd), std::move(rstop), std::move(events), std::move(waker));
  child->writer_thread_ = std::thread(pty_writer_thread, std::move(wfd), std::move(wstop), std::move(wch.rx));
  return child;
}

PtyChild::~PtyChild() { close(); }

void PtyChild::send(std::string bytes) { (void)writer_.send(std::move(bytes)); }

void PtyChild::resize(unsigned cols, unsigned rows) {
  // Only a child that still runs is told the new size.
  if (!master_ || finished_) return;
  winsize ws = grid_size(cols, rows);
  ::ioctl(master_.get(), TIOCSWINSZ, &ws);
}

void PtyChild::kill() {
  finished_ = true;
  if (!child_) return;
  Child c = std::move(*child_);
  child_.reset();
  c.kill(SIGHUP, /*whole_group=*/true);
  // Not collected yet (try_wait forgets a collected child), so the pid is still ours.
  c.kill(SIGKILL);
  c.detach();  // the process-wide reaper collects it
}

void PtyChild::stop_threads() {
  if (stop_) {
    std::uint64_t one = 1;
    ssize_t ignored = ::write(stop_.get(), &one, sizeof one);
    (void)ignored;
  }
  writer_ = Sender<std::string>();  // the writer's channel closes
  if (reader_thread_.joinable()) reader_thread_.join();
  if (writer_thread_.joinable()) writer_thread_.join();
}

void PtyChild::close() {
  kill();
  stop_threads();
}

bool PtyChild::end_of_output_coming() const {
  if (!master_) return false;
  // The master hangs up once every descriptor of the child side is closed; until the reader
  // has taken what is left, the terminal also holds unread output.
  pollfd p{master_.get(), POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) return true;
  int unread = 0;
  return ::ioctl(master_.get(), FIONREAD, &unread) == 0 && unread > 0;
}

std::optional<int> PtyChild::try_wait() {
  if (!child_) return std::nullopt;
  auto st = child_->try_wait();
  if (st && !*st) return std::nullopt;
  finished_ = true;
  child_.reset();
  if (!st) return 0;  // somebody else collected it; its code is lost
  const ExitStatus& s = **st;
  return s.signal != 0 ? 128 + s.signal : s.code;
}

}  // namespace calv
