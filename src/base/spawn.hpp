// Starting outside programs: an argument vector (never a shell), a clean signal state, and
// only the descriptors the caller names. The child never inherits the instance lock, a
// listening socket or any other descriptor of ours by accident.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/fd.hpp"
#include "base/result.hpp"

namespace calv {

// Where one of the child's standard streams goes.
struct Stdio {
  enum class Kind { Inherit, Null, Pipe, Fd };
  Kind kind = Kind::Inherit;
  int fd = -1;  // Kind::Fd: a descriptor of ours, duplicated into the child (we keep ours)

  static Stdio inherit() { return {Kind::Inherit, -1}; }
  static Stdio null() { return {Kind::Null, -1}; }
  static Stdio pipe() { return {Kind::Pipe, -1}; }
  static Stdio from_fd(int fd) { return {Kind::Fd, fd}; }
};

struct SpawnOptions {
  // argv[0] is the program; without a '/' it is searched in our PATH.
  std::vector<std::string> argv;
  Stdio in = Stdio::inherit();
  Stdio out = Stdio::inherit();
  Stdio err = Stdio::inherit();
  // Further descriptors the child inherits: {our descriptor, its number in the child}
  // (3 or more, each number once). Every other descriptor is closed in the child.
  std::vector<std::pair<int, int>> keep_fds;
  // The child leads a new session (and process group) of its own.
  bool new_session = false;
  // The child's standard input, a terminal, becomes the controlling terminal of its new
  // session (implies new_session). A pseudo-terminal's slave side, given as the three
  // standard streams, makes the child behave as in a terminal window.
  bool controlling_terminal = false;
  // The child's file-mode creation mask; ours when absent.
  std::optional<mode_t> umask;
  // The child's working folder; ours when empty.
  std::string cwd;
  // The child's environment: ours (or an empty one with clear_env), then these changes in
  // order: a value sets the variable, nullopt removes it.
  bool clear_env = false;
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

// How a child ended.
struct ExitStatus {
  int code = -1;   // exit code when the child exited, else -1
  int signal = 0;  // signal that ended the child, else 0

  bool exited() const noexcept { return signal == 0 && code >= 0; }
  bool success() const noexcept { return exited() && code == 0; }
  // "code de sortie 3", "arrêté par le signal 9 (SIGKILL)".
  std::string describe() const;
  static ExitStatus from_wait_status(int status) noexcept;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// Where a start failed, for callers whose messages differ by step.
enum class SpawnStage {
  Prepare,  // before the child existed: arguments, environment, descriptors, pipes
  Session,  // in the child: its new session or its controlling terminal
  Start,    // creating the process, its working folder, or running the program
};
struct SpawnFailure {
  SpawnStage stage = SpawnStage::Start;
  std::string text;  // the system's text, as spawn() gives it
};

// A started child. Dropping a handle whose child was not waited for hands the child to the
// process-wide reaper, so it never stays a zombie.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // The process id while the child has not been collected, else -1.
  pid_t pid() const noexcept { return pid_; }
  bool leads_session() const noexcept { return new_session_; }

  // Our ends of the pipes asked for with Stdio::pipe() (invalid otherwise).
  UniqueFd& stdin_pipe() noexcept { return in_; }
  UniqueFd& stdout_pipe() noexcept { return out_; }
  UniqueFd& stderr_pipe() noexcept { return err_; }

  // Waits for the child to end and collects it; afterwards pid() is -1 and the status stays.
  Result<ExitStatus> wait();
  // The status when the child has ended (collecting it), nullopt while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // The status once collected.
  const std::optional<ExitStatus>& status() const noexcept { return status_; }

  // Sends a signal to the child; with `whole_group`, to its process group when it leads a
  // session of its own. False once the child has been collected (its pid may be reused).
  bool kill(int sig, bool whole_group = false) noexcept;

  // Hands the child to the reaper and closes our pipe ends; the handle becomes empty.
  void detach() noexcept;

 private:
  friend std::expected<Child, SpawnFailure> spawn_staged(const SpawnOptions& options);
  void release_to_reaper() noexcept;

  pid_t pid_ = -1;
  bool new_session_ = false;
  UniqueFd in_, out_, err_;
  std::optional<ExitStatus> status_;
};

// Starts the child. The error is the system's text, "No such file or directory (os error 2)"
// for a program that is not found; the caller puts it into its own sentence.
//
// In the child: every signal is back at its default action and none is blocked; only
// 0, 1, 2 and keep_fds are open. posix_spawn does the work, except when a umask or a
// controlling terminal is asked (posix_spawn can do neither): then a fork/exec path that
// runs only async-signal-safe calls in the child.
Result<Child> spawn(const SpawnOptions& options);
// The same, telling which step failed.
std::expected<Child, SpawnFailure> spawn_staged(const SpawnOptions& options);

}  // namespace calv
