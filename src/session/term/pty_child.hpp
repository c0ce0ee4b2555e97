// A command running under /bin/sh -c on a new pseudo-terminal, with its reader and writer
// threads, and the guard that ends it: dropping a PtyChild hangs up its process group,
// kills the shell and leaves the reaping to a detached thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"
#include "session/term/term_event.hpp"
#include "session/term/term_transport.hpp"

namespace calv {

class PtyChild final : public TermTransport {
 public:
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild() override;

  void send(std::string bytes) override;
  void resize(unsigned cols, unsigned rows) override;
  // SIGHUP to the process group, SIGKILL to the shell at once, reaping in the background.
  void close() override { kill(); }
  std::optional<int> try_wait() override;
  bool has_child() const override { return true; }

  void kill();
  bool finished() const { return finished_; }
  // The shell's pid (its process group too); 0 once reaped or handed to the reaper.
  pid_t pid() const { return child_ ? child_->pid : 0; }
  int master_fd() const { return master_; }

  struct Child {
    pid_t pid = 0;
    int pidfd = -1;
  };

 private:
  friend Result<std::unique_ptr<PtyChild>> spawn_pty(
      const std::string&, const std::vector<std::pair<std::string, std::string>>&, unsigned,
      unsigned, Sender<TermEvent>, std::shared_ptr<Waker>);
  PtyChild() = default;

  Sender<std::string> writer_;
  std::optional<Child> child_;
  int master_ = -1;
  bool finished_ = false;
};

// Starts the command on a new pseudo-terminal of the given size (values below 3 become 2)
// with TERM=xterm-256color, COLORTERM=truecolor and the extra pairs, in $HOME (else "/").
// The reader thread sends the output over `events` and wakes the interface after each
// chunk and at the end.
Result<std::unique_ptr<PtyChild>> spawn_pty(
    const std::string& command, const std::vector<std::pair<std::string, std::string>>& env,
    unsigned cols, unsigned rows, Sender<TermEvent> events, std::shared_ptr<Waker> waker);

}  // namespace calv
