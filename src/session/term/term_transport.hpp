// What a terminal session needs of its transport (a child on a pseudo-terminal, or a
// telnet connection).
#pragma once

#include <optional>
#include <string>

namespace calv {

class TermTransport {
 public:
  virtual ~TermTransport() = default;
  // Queues bytes for the writer thread; silently dropped when it has stopped.
  virtual void send(std::string bytes) = 0;
  // Tells the peer the new grid size.
  virtual void resize(unsigned cols, unsigned rows) = 0;
  // Ends the peer (closing the session).
  virtual void close() = 0;
  // The child's exit status once it has ended; transports without a child say nullopt.
  virtual std::optional<int> try_wait() { return std::nullopt; }
  virtual bool has_child() const { return false; }
  // After the child's exit: whether the reader is bound to reach the end of the output by
  // itself (nothing else holds the terminal open, or output is still waiting to be read).
  // When not, a process left behind may keep the terminal open for ever, and the session
  // ends after a quiet moment instead of waiting for the end.
  virtual bool end_of_output_coming() const { return false; }
};

}  // namespace calv
