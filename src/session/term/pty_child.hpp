// A command running under /bin/sh -c on a new pseudo-terminal, with its reader and writer
// threads, and the guard that ends it. The threads belong to the PtyChild: closing or
// dropping it hangs up the child's process group, kills the shell (the process-wide reaper
// collects it), tells both threads to stop and joins them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/fd.hpp"
#include "base/result.hpp"
#include "base/spawn.hpp"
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
  // Kills the child, then stops and joins the reader and writer. The reader may be waiting
  // for room in the event queue: its receiver must be gone (or still drained) by then.
  void close() override;
  std::optional<int> try_wait() override;
  bool has_child() const override { return true; }
  bool end_of_output_coming() const override;

  // SIGHUP to the process group, SIGKILL to the shell at once, reaping in the background.
  void kill();
  bool finished() const { return finished_; }
  // The shell's pid (its process group too); 0 once reaped or handed to the reaper.
  pid_t pid() const { return child_ ? child_->pid() : 0; }
  int master_fd() const { return master_.get(); }

 private:
  friend Result<std::unique_ptr<PtyChild>> spawn_pty(
      const std::string&, const std::vector<std::pair<std::string, std::string>>&, unsigned,
      unsigned, Sender<TermEvent>, std::shared_ptr<Waker>);
  PtyChild() = default;
  void stop_threads();

  Sender<std::string> writer_;
  std::optional<Child> child_;
  UniqueFd master_;
  // Readable once the threads are told to stop; both watch it beside the master.
  UniqueFd stop_;
  std::thread reader_thread_;
  std::thread writer_thread_;
  bool finished_ = false;
};

// Starts the command on a new pseudo-terminal of the given size (values below 3 become 2)
// with TERM=xterm-256color, COLORTERM=truecolor and the extra pairs, in $HOME (else "/").
// The reader thread sends the output over `events`, gathering what is readable at once into
// chunks of up to kTermReadGather bytes, and wakes the interface after each chunk and at
// the end.
Result<std::unique_ptr<PtyChild>> spawn_pty(
    const std::string& command, const std::vector<std::pair<std::string, std::string>>& env,
    unsigned cols, unsigned rows, Sender<TermEvent> events, std::shared_ptr<Waker> waker);

}  // namespace calv
