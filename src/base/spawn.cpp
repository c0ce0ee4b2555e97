#include "base/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/reaper.hpp"
#include "base/secret.hpp"

extern char** environ;

namespace calv {

// ---- ExitStatus -----------------------------------------------------------------------

ExitStatus ExitStatus::from_wait_status(int status) noexcept {
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
  }
  return s;
}

std::string ExitStatus::describe() const {
  if (signal != 0) {
    const char* abbrev = sigabbrev_np(signal);
    if (abbrev) return fmt::format("arrêté par le signal {} (SIG{})", signal, abbrev);
    return fmt::format("arrêté par le signal {}", signal);
  }
  return fmt::format("code de sortie {}", code);
}

// ---- Child ----------------------------------------------------------------------------

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      new_session_(other.new_session_),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      status_(std::move(other.status_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release_to_reaper();
    pid_ = std::exchange(other.pid_, -1);
    new_session_ = other.new_session_;
    in_ = std::move(other.in_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    status_ = std::move(other.status_);
  }
  return *this;
}

Child::~Child() { release_to_reaper(); }

void Child::release_to_reaper() noexcept {
  // Our pipe ends go first: a child blocked writing to us sees EPIPE and can end.
  in_.reset();
  out_.reset();
  err_.reset();
  if (pid_ > 0) reap_in_background(std::exchange(pid_, -1));
}

void Child::detach() noexcept { release_to_reaper(); }

Result<ExitStatus> Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return fail("aucun processus à attendre");
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return fail(last_os_error_text());
  pid_ = -1;
  status_ = ExitStatus::from_wait_status(st);
  return *status_;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return fail("aucun processus à attendre");
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return fail(last_os_error_text());
  if (r == 0) return std::optional<ExitStatus>{};
  pid_ = -1;
  status_ = ExitStatus::from_wait_status(st);
  return status_;
}

bool Child::kill(int sig, bool whole_group) noexcept {
  if (pid_ <= 0) return false;
  if (whole_group && new_session_) {
    if (::kill(-pid_, sig) == 0) return true;
  }
  return ::kill(pid_, sig) == 0;
}

// ---- spawn ----------------------------------------------------------------------------

namespace {

// Everything the child needs, built before the child exists: once it runs (sharing our
// memory with posix_spawn, or forked from a threaded process) it must not allocate.
struct Plan {
  Plan() = default;
  Plan(Plan&&) = default;
  Plan& operator=(Plan&&) = default;
  // The environment may carry a secret for the child (a password some programs read from a
  // variable): our copies of it are zeroed once the child has its own.
  ~Plan() {
    for (std::string& e : env_storage) secure_zero(e);
  }
  std::vector<std::string> env_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  char** envp_ptr = nullptr;
  // (high close-on-exec duplicate, number in the child)
  std::vector<std::pair<int, int>> moves;
  std::vector<UniqueFd> holders;  // keeps the duplicates and child-side pipe ends open
  std::vector<int> gaps;          // numbers below max_target that the child must not keep
  int max_target = 2;
  UniqueFd in, out, err;          // our pipe ends
};

Result<UniqueFd> open_dev_null() {
  int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error_text());
  return UniqueFd(fd);
}

bool env_matches(std::string_view entry, std::string_view key) {
  return entry.size() > key.size() && entry.substr(0, key.size()) == key && entry[key.size()] == '=';
}

Result<void> build_env(const SpawnOptions& o, Plan& p) {
  if (!o.clear_env && o.env.empty()) {
    p.envp_ptr = environ;
    return {};
  }
  std::size_t count = o.env.size();
  for (char** e = environ; !o.clear_env && e && *e; ++e) ++count;
  p.env_storage.reserve(count);  // no element is ever moved (and left behind unzeroed)
  if (!o.clear_env) {
    for (char** e = environ; e && *e; ++e) p.env_storage.emplace_back(*e);
  }
  for (const auto& [key, value] : o.env) {
    if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos) {
      return fail(fmt::format("nom de variable d'environnement invalide : « {} »", key));
    }
    std::erase_if(p.env_storage, [&](const std::string& e) { return env_matches(e, key); });
    if (value) {
      std::string line;
      line.reserve(key.size() + 1 + value->size());
      line.append(key).append(1, '=').append(*value);
      p.env_storage.push_back(std::move(line));
    }
  }
  for (auto& e : p.env_storage) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
  p.envp_ptr = p.envp.data();
  return {};
}

// Chooses what stands behind one standard stream; returns the descriptor to place there.
Result<int> stdio_source(const Stdio& s, int target, Plan& p, UniqueFd& our_end) {
  switch (s.kind) {
    case Stdio::Kind::Inherit:
      if (::fcntl(target, F_GETFD) >= 0) return target;
      [[fallthrough]];  // our own stream is closed: give the child /dev/null instead
    case Stdio::Kind::Null: {
      auto null = open_dev_null();
      if (!null) return fail(null.error());
      p.holders.push_back(std::move(*null));
      return p.holders.back().get();
    }
    case Stdio::Kind::Pipe: {
      auto pipe = make_pipe();
      if (!pipe) return fail(pipe.error());
      if (target == 0) {
        our_end = std::move(pipe->write);
        p.holders.push_back(std::move(pipe->read));
      } else {
        our_end = std::move(pipe->read);
        p.holders.push_back(std::move(pipe->write));
      }
      return p.holders.back().get();
    }
    case Stdio::Kind::Fd:
      return s.fd;
  }
  return fail("flux standard inconnu");
}

Result<Plan> make_plan(const SpawnOptions& o) {
  Plan p;
  if (o.argv.empty() || o.argv[0].empty()) return fail("aucun programme à lancer");
  for (const auto& a : o.argv) {
    if (a.find('\0') != std::string::npos) return fail("argument de programme contenant un caractère nul");
  }
  for (const auto& a : o.argv) p.argv.push_back(const_cast<char*>(a.c_str()));
  p.argv.push_back(nullptr);
  if (auto e = build_env(o, p); !e) return fail(e.error());

  std::vector<std::pair<int, int>> sources;  // (descriptor of ours, number in the child)
  const Stdio* streams[3] = {&o.in, &o.out, &o.err};
  UniqueFd* ends[3] = {&p.in, &p.out, &p.err};
  for (int i = 0; i < 3; ++i) {
    auto src = stdio_source(*streams[i], i, p, *ends[i]);
    if (!src) return fail(src.error());
    sources.emplace_back(*src, i);
  }
  for (const auto& [ours, theirs] : o.keep_fds) {
    if (theirs < 3) return fail(fmt::format("descripteur {} réservé aux flux standard", theirs));
    for (const auto& s : sources) {
      if (s.second == theirs) return fail(fmt::format("descripteur {} demandé deux fois", theirs));
    }
    sources.emplace_back(ours, theirs);
    p.max_target = std::max(p.max_target, theirs);
  }
  // Every source is first copied above the highest target number, so placing one never
  // overwrites another that is still to be placed.
  for (const auto& [ours, theirs] : sources) {
    int high = ::fcntl(ours, F_DUPFD_CLOEXEC, p.max_target + 1);
    if (high < 0) return fail(last_os_error_text());
    p.holders.emplace_back(high);
    p.moves.emplace_back(high, theirs);
  }
  for (int fd = 3; fd <= p.max_target; ++fd) {
    bool wanted = std::any_of(p.moves.begin(), p.moves.end(), [&](auto& m) { return m.second == fd; });
    if (!wanted) p.gaps.push_back(fd);
  }
  return p;
}

Result<pid_t> spawn_posix(const SpawnOptions& o, Plan& p) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  if (int rc = posix_spawn_file_actions_init(&fa); rc != 0) return fail(os_error_text(rc));
  if (int rc = posix_spawnattr_init(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return fail(os_error_text(rc));
  }
  struct Cleanup {
    posix_spawn_file_actions_t* fa;
    posix_spawnattr_t* attr;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(fa);
      posix_spawnattr_destroy(attr);
    }
  } cleanup{&fa, &attr};

  int rc = 0;
  for (const auto& [high, target] : p.moves) {
    if ((rc = posix_spawn_file_actions_adddup2(&fa, high, target)) != 0) return fail(os_error_text(rc));
  }
  for (int gap : p.gaps) {
    if ((rc = posix_spawn_file_actions_addclose(&fa, gap)) != 0) return fail(os_error_text(rc));
  }
  if ((rc = posix_spawn_file_actions_addclosefrom_np(&fa, p.max_target + 1)) != 0) return fail(os_error_text(rc));
  if (!o.cwd.empty()) {
    if ((rc = posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str())) != 0) return fail(os_error_text(rc));
  }
  sigset_t none, all;
  sigemptyset(&none);
  // Every bit set, not sigfillset: that one leaves out the C library's two internal
  // signals, and posix_spawn then hands them to the program ignored.
  std::memset(&all, 0xff, sizeof all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (o.new_session) flags |= POSIX_SPAWN_SETSID;
  if ((rc = posix_spawnattr_setflags(&attr, flags)) != 0) return fail(os_error_text(rc));

  pid_t pid = -1;
  rc = posix_spawnp(&pid, p.argv[0], &fa, &attr, p.argv.data(), p.envp_ptr);
  if (rc != 0) return fail(os_error_text(rc));
  return pid;
}

// The program's path as execvp would find it, looked up before forking.
Result<std::string> resolve_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path_env = std::getenv("PATH");
  std::string_view path = path_env ? path_env : "/bin:/usr/bin";
  int err = ENOENT;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find(':', start);
    std::string_view dir = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string candidate = dir.empty() ? name : fmt::format("{}/{}", dir, name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      err = EACCES;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fail(os_error_text(err));
}

// What the child writes on the report pipe when it cannot run the program.
struct ChildReport {
  int stage;  // a SpawnStage
  int err;
};

[[noreturn]] void child_fail(int report_fd, SpawnStage stage) noexcept {
  ChildReport r{static_cast<int>(stage), errno};
  ssize_t ignored = ::write(report_fd, &r, sizeof r);
  (void)ignored;
  ::_exit(127);
}

using Staged = std::expected<pid_t, SpawnFailure>;

std::unexpected<SpawnFailure> staged_fail(SpawnStage stage, std::string text) {
  return std::unexpected(SpawnFailure{stage, std::move(text)});
}

// Used when a umask or a controlling terminal is asked, which posix_spawn cannot do.
// Between fork and exec the child only makes async-signal-safe calls on data prepared here.
Staged spawn_forked(const SpawnOptions& o, Plan& p) {
  auto program = resolve_program(o.argv[0]);
  if (!program) return staged_fail(SpawnStage::Start, program.error());
  auto report = make_pipe();
  if (!report) return staged_fail(SpawnStage::Prepare, report.error());
  // The report end must survive the placement of the child's descriptors until exec.
  int report_w = ::fcntl(report->write.get(), F_DUPFD_CLOEXEC, p.max_target + 1);
  if (report_w < 0) return staged_fail(SpawnStage::Prepare, last_os_error_text());
  report->write.reset(report_w);
  struct rlimit lim {};
  int fd_limit = (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
                     ? static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 1 << 20))
                     : 65536;
  const bool set_mask = o.umask.has_value();
  const mode_t mask = o.umask.value_or(0);
  const bool new_session = o.new_session || o.controlling_terminal;
  const bool controlling_terminal = o.controlling_terminal;
  const char* cwd = o.cwd.empty() ? nullptr : o.cwd.c_str();
  const char* path = program->c_str();

  // Signals stay blocked across fork so no handler of ours runs in the child.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Straight to the kernel: the C library's sigaction refuses its two internal signals,
    // and those may have come to us ignored (a parent started through posix_spawn hands
    // them over so), which exec would pass on. An all-zero kernel sigaction is SIG_DFL
    // with no flags and an empty mask, whatever the field order of the architecture.
    const unsigned long zero[8] = {};
    for (int sig = 1; sig < NSIG; ++sig) ::syscall(SYS_rt_sigaction, sig, zero, nullptr, NSIG / 8);
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, zero, nullptr, NSIG / 8);
    if (new_session && ::setsid() < 0) child_fail(report_w, SpawnStage::Session);
    if (set_mask) ::umask(mask);
    if (cwd && ::chdir(cwd) != 0) child_fail(report_w, SpawnStage::Start);
    for (const auto& [high, target] : p.moves) {
      if (::dup2(high, target) < 0) child_fail(report_w, SpawnStage::Start);
    }
    // The session has no controlling terminal yet: its standard input becomes it.
    if (controlling_terminal && ::ioctl(0, TIOCSCTTY, 0) != 0) child_fail(report_w, SpawnStage::Session);
    for (int gap : p.gaps) ::close(gap);
    if (::close_range(p.max_target + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = p.max_target + 1; fd < fd_limit; ++fd) {
        if (fd != report_w) ::close(fd);
      }
    }
    ::execve(path, p.argv.data(), p.envp_ptr);
    child_fail(report_w, SpawnStage::Start);
  }
  int fork_err = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return staged_fail(SpawnStage::Start, os_error_text(fork_err));
  report->write.reset();
  ChildReport child{};
  ssize_t n;
  do {
    n = ::read(report->read.get(), &child, sizeof child);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child)) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return staged_fail(static_cast<SpawnStage>(child.stage), os_error_text(child.err));
  }
  return pid;
}

}  // namespace

Result<Child> spawn(const SpawnOptions& options) {
  auto child = spawn_staged(options);
  if (!child) return fail(std::move(child.error().text));
  return std::move(*child);
}

std::expected<Child, SpawnFailure> spawn_staged(const SpawnOptions& options) {
  auto plan = make_plan(options);
  if (!plan) return staged_fail(SpawnStage::Prepare, plan.error());
  Staged pid;
  if (options.umask || options.controlling_terminal) {
    pid = spawn_forked(options, *plan);
  } else if (auto posix = spawn_posix(options, *plan)) {
    pid = *posix;
  } else {
    pid = staged_fail(SpawnStage::Start, posix.error());
  }
  if (!pid) return std::unexpected(std::move(pid.error()));
  Child child;
  child.pid_ = *pid;
  child.new_session_ = options.new_session || options.controlling_terminal;
  child.in_ = std::move(plan->in);
  child.out_ = std::move(plan->out);
  child.err_ = std::move(plan->err);
  return child;
}

}  // namespace calv
