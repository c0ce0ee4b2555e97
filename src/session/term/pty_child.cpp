#include "session/term/pty_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "base/os_error.hpp"

extern char** environ;

namespace calv {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int dup_cloexec(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

void pty_reader_thread(int fd, Sender<TermEvent> events, std::shared_ptr<Waker> waker) {
  std::string buf(16384, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Waits while the interface is behind (bounded channel); stops when it is gone.
    if (!events.send(TermEvent::data(buf.substr(0, static_cast<std::size_t>(n))))) break;
    if (waker) waker->request_repaint();
  }
  (void)events.send(TermEvent::ended(""));
  if (waker) waker->request_repaint();
  ::close(fd);
}

void pty_writer_thread(int fd, Receiver<std::string> rx) {
  while (auto bytes = rx.recv()) {
    std::string_view rest = *bytes;
    bool ok = true;
    while (!rest.empty()) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!ok) break;
  }
  ::close(fd);
}

int pidfd_open_compat(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

void send_kill(const PtyChild::Child& c) {
#ifdef SYS_pidfd_send_signal
  if (c.pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, c.pidfd, SIGKILL, nullptr, 0) == 0) return;
#endif
  ::kill(c.pid, SIGKILL);
}

int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

// Why the child failed before exec: the step and its errno, written on the status pipe.
struct ChildFailure {
  int step;  // 0 setsid or controlling terminal, 1 exec or the set-up of the standard streams
  int err;
};

// The kernel's own layout of a signal action (SIG_DFL needs no restorer).
struct KernelSigaction {
  void* handler = nullptr;  // SIG_DFL
  unsigned long flags = 0;
  void* restorer = nullptr;
  std::uint64_t mask = 0;
};

}  // namespace

Result<std::unique_ptr<PtyChild>> spawn_pty(
    const std::string& command, const std::vector<std::pair<std::string, std::string>>& env,
    unsigned cols, unsigned rows, Sender<TermEvent> events, std::shared_ptr<Waker> waker) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols < 3 ? 2 : std::min(cols, 65535u));
  ws.ws_row = static_cast<unsigned short>(rows < 3 ? 2 : std::min(rows, 65535u));

  // 1-2. The pair, both ends close-on-exec so no other child inherits them.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return fail(fmt::format("Pseudo-terminal indisponible ({})", last_os_error_text()));
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    std::string why = last_os_error_text();
    ::close(master);
    return fail(fmt::format("Pseudo-terminal indisponible ({})", why));
  }
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0 || ::ioctl(master, TIOCSWINSZ, &ws) != 0) {
    std::string why = last_os_error_text();
    if (slave >= 0) ::close(slave);
    ::close(master);
    return fail(fmt::format("Pseudo-terminal indisponible ({})", why));
  }
  int stdio[3] = {-1, -1, -1};
  for (int& fd : stdio) {
    fd = dup_cloexec(slave);
    if (fd < 0) {
      std::string why = last_os_error_text();
      for (int& f : stdio) close_fd(f);
      ::close(slave);
      ::close(master);
      return fail(fmt::format("Pseudo-terminal : {}", why));
    }
  }
  ::close(slave);

  // 3. Everything the child needs is built before fork: it may only call
  // async-signal-safe functions afterwards.
  std::vector<std::string> env_strings;
  auto is_overridden = [&](std::string_view entry) {
    auto eq = entry.find('=');
    std::string_view key = entry.substr(0, eq);
    if (key == "TERM" || key == "COLORTERM") return true;
    for (auto& [k, v] : env) {
      if (k == key) return true;
    }
    return false;
  };
  for (char** e = environ; e && *e; ++e) {
    if (!is_overridden(*e)) env_strings.emplace_back(*e);
  }
  env_strings.emplace_back("TERM=xterm-256color");
  env_strings.emplace_back("COLORTERM=truecolor");
  for (auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string sh = "/bin/sh", dash_c = "-c", cmd = command;
  char* argv[] = {sh.data(), dash_c.data(), cmd.data(), nullptr};
  std::string cwd = "/";
  if (const char* home = std::getenv("HOME")) {
    struct stat st{};
    if (*home && ::stat(home, &st) == 0 && S_ISDIR(st.st_mode)) cwd = home;
  }
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    std::string why = last_os_error_text();
    for (int& f : stdio) close_fd(f);
    ::close(master);
    return fail(fmt::format("Impossible de démarrer « {} » : {}", command, why));
  }

  // 4-5.
  pid_t pid = ::fork();
  if (pid == 0) {
    auto die = [&](int step) {
      ChildFailure f{step, errno};
      ssize_t ignored = ::write(status_pipe[1], &f, sizeof f);
      (void)ignored;
      ::_exit(127);
    };
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP) continue;
      if (::sigaction(sig, &dfl, nullptr) != 0) {
        // glibc keeps two real-time signals for itself and refuses them, yet an ignored
        // disposition of theirs is inherited like any other: reset them with the kernel.
        KernelSigaction k{};
        ::syscall(SYS_rt_sigaction, sig, &k, nullptr, sizeof(k.mask));
      }
    }
    // Straight to the kernel: async-signal-safe, and no library wrapper in between.
    {
      std::uint64_t none = 0;  // the kernel's signal set is 64 bits
      ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    }
    if (::setsid() < 0) die(0);
    for (int i = 0; i < 3; ++i) {
      if (::dup2(stdio[i], i) < 0) die(1);  // dup2 clears close-on-exec on 0, 1, 2
    }
    if (::ioctl(0, TIOCSCTTY, 0) != 0) die(0);
    // Only 0, 1 and 2 may reach the command, whatever other threads opened without
    // close-on-exec; the status pipe is kept (it is close-on-exec) to report an exec failure.
    int keep = status_pipe[1];
#ifdef SYS_close_range
    if (keep > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
    if (::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) != 0)
#endif
    {
      for (int fd = 3; fd < 65536; ++fd) {
        if (fd != keep) ::close(fd);
      }
    }
    if (::chdir(cwd.c_str()) != 0) {
      // A missing folder is not worth failing the start: "/" always exists.
      if (::chdir("/") != 0) {
      }
    }
    ::execve(argv[0], argv, envp.data());
    die(1);
  }
  int fork_errno = errno;
  ::close(status_pipe[1]);
  for (int& f : stdio) close_fd(f);
  if (pid < 0) {
    ::close(status_pipe[0]);
    ::close(master);
    return fail(fmt::format("Impossible de démarrer « {} » : {}", command, os_error_text(fork_errno)));
  }
  ChildFailure failure{};
  ssize_t got;
  do {
    got = ::read(status_pipe[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(status_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    if (failure.step == 0) return fail(os_error_text(failure.err));
    return fail(fmt::format("Impossible de démarrer « {} » : {}", command, os_error_text(failure.err)));
  }

  std::unique_ptr<PtyChild> child(new PtyChild());
  child->child_ = PtyChild::Child{pid, pidfd_open_compat(pid)};
  child->master_ = master;

  // 6.
  int rfd = dup_cloexec(master);
  if (rfd < 0) return fail(last_os_error_text());  // the guard ends the child
  int wfd = dup_cloexec(master);
  if (wfd < 0) {
    std::string why = last_os_error_text();
    ::close(rfd);
    return fail(why);
  }
  auto wch = Channel<std::string>::unbounded();
  child->writer_ = std::move(wch.tx);
  std::thread(pty_reader_thread, rfd, std::move(events), std::move(waker)).detach();
  std::thread(pty_writer_thread, wfd, std::move(wch.rx)).detach();
  return child;
}

PtyChild::~PtyChild() {
  kill();
  close_fd(master_);
}

void PtyChild::send(std::string bytes) { (void)writer_.send(std::move(bytes)); }

void PtyChild::resize(unsigned cols, unsigned rows) {
  // Only a child that still runs is told the new size.
  if (master_ < 0 || finished_) return;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols < 3 ? 2 : std::min(cols, 65535u));
  ws.ws_row = static_cast<unsigned short>(rows < 3 ? 2 : std::min(rows, 65535u));
  ::ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyChild::kill() {
  finished_ = true;
  if (!child_) return;
  Child c = *child_;
  child_.reset();
  ::kill(-c.pid, SIGHUP);
  // Not reaped yet (try_wait forgets a reaped child), so the pid is still ours to signal.
  send_kill(c);
  std::thread([c] {
    int st;
    while (::waitpid(c.pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (c.pidfd >= 0) ::close(c.pidfd);
  }).detach();
}

std::optional<int> PtyChild::try_wait() {
  if (!child_) return std::nullopt;
  int st = 0;
  pid_t r = ::waitpid(child_->pid, &st, WNOHANG);
  if (r == 0) return std::nullopt;
  if (r < 0 && errno == EINTR) return std::nullopt;
  finished_ = true;
  if (child_->pidfd >= 0) ::close(child_->pidfd);
  child_.reset();
  if (r < 0) return 0;  // somebody else reaped it; its code is lost
  return exit_code(st);
}

}  // namespace calv
