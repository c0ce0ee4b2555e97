// One terminal session as the interface owns it: the transport (a child on a
// pseudo-terminal or a telnet connection), the events from its I/O threads, the emulator
// screen, the status, and the secrets that answer this session's prompts.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "askpass/askpass_answer.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "base/waker.hpp"
#include "session/term/term_event.hpp"
#include "session/term/term_transport.hpp"
#include "session/vt/vt_screen.hpp"

namespace calv {

// Where a session's output goes besides the screen: the text log and the recording.
class TermOutputSink {
 public:
  virtual ~TermOutputSink() = default;
  virtual void write(std::string_view bytes) = 0;
  // The grid took a new size (the recording keeps it; the text log has no use for it).
  virtual void resized(unsigned /*cols*/, unsigned /*rows*/) {}
  // The session ended or was closed; called once.
  virtual void close() = 0;
};

struct TermStatus {
  enum class Kind { Text, Active, Ended };
  Kind kind = Kind::Text;
  std::string text;

  static TermStatus starting() { return {Kind::Text, "Démarrage…"}; }
  bool ended() const { return kind == Kind::Ended; }
  // What the session list shows.
  std::string label() const { return kind == Kind::Active ? "Active" : text; }
};

// How much output one frame feeds into the screen before it lets the window draw: about
// half of a 60 Hz frame, measured with the session's clock, and a byte cap in case that
// clock does not move. The rest waits in the (bounded) queue and an immediate repaint is
// requested.
struct TermDrainBudget {
  std::size_t bytes = 4 * 1024 * 1024;
  std::chrono::milliseconds time{8};
};

// The base of a view's per-session data (see TermSession::view_data).
struct TermViewData {
  virtual ~TermViewData() = default;
};

// A terminal grid's size in cells.
struct TermSize {
  unsigned cols = 80;
  unsigned rows = 24;
  friend bool operator==(const TermSize&, const TermSize&) = default;
};

struct AutoPassword {
  SecretString text;
  Clock::Mono deadline;
};

class TermSession {
 public:
  TermSession(std::unique_ptr<TermTransport> transport, Receiver<TermEvent> events, unsigned cols,
              unsigned rows, std::shared_ptr<Waker> waker, const Clock& clock);
  ~TermSession();
  TermSession(const TermSession&) = delete;
  TermSession& operator=(const TermSession&) = delete;

  // Dropped once the session has ended; otherwise handed to the transport's writer.
  void send_bytes(std::string_view bytes);
  // The terminal part of the per-frame poll.
  void poll();
  // Closing by the user: ends the transport and shows "Session fermée".
  void close();
  // A new grid size: the screen, the sinks and the peer follow, with the size the screen
  // accepted (it keeps sizes within its limits).
  void resize(unsigned cols, unsigned rows);
  void add_sink(std::unique_ptr<TermOutputSink> sink) { sinks_.push_back(std::move(sink)); }
  void set_auto_password(SecretString password);
  bool auto_password_pending() const { return auto_password_.has_value(); }

  const TermStatus& status() const { return status_; }
  VtScreen& screen() { return screen_; }
  const VtScreen& screen() const { return screen_; }
  TermTransport* transport() { return transport_.get(); }

  // Prompts of this session's ssh child are answered from these (askpass bridge).
  AskpassSecrets askpass;
  std::uint64_t session_id = 0;
  TermDrainBudget budget;
  // What the view drawing this session keeps between frames (selection, scrolling, the size
  // it last fitted...): held here so that it lives and ends with the session, read only by
  // that view, which lives in a library above this one.
  std::unique_ptr<TermViewData> view_data;

  // Figures of the last poll (benchmarks and tests); the time is the session clock's.
  struct PollStats {
    std::size_t bytes = 0;
    std::chrono::nanoseconds time{0};
    bool over_budget = false;  // it stopped with output left and asked for the next frame
  };
  const PollStats& last_poll() const { return last_poll_; }

 private:
  bool feed_event(TermEvent ev, bool& output);
  void feed_data(std::string_view bytes, bool& output);
  void end(std::string text);
  void type_password_if_prompted();

  // Declared before the receiver, so it is destroyed after it (see the destructor).
  std::unique_ptr<TermTransport> transport_;
  Receiver<TermEvent> events_;
  VtScreen screen_;
  TermStatus status_ = TermStatus::starting();
  std::optional<AutoPassword> auto_password_;
  std::vector<std::unique_ptr<TermOutputSink>> sinks_;
  bool sinks_closed_ = false;
  std::shared_ptr<Waker> waker_;
  const Clock* clock_;
  // The child has exited while output was still on its way: its text, and when the last
  // output since then arrived (or the exit, before any).
  std::optional<std::string> exit_text_;
  std::optional<Clock::Mono> exit_seen_;
  std::size_t after_exit_bytes_ = 0;
  // When the reader reported the end of the child's terminal before the child's exit could
  // be collected.
  std::optional<Clock::Mono> reader_end_;
  PollStats last_poll_;
  // Output taken from the queue but not fed yet (the frame's budget ran out inside it).
  std::string pending_;
  std::size_t pending_off_ = 0;
};

// Starts `/bin/sh -c command` on a pseudo-terminal of `size`, the emulator's screen the same.
// The password, when present and not empty, is typed once at a password prompt within 45 s.
Result<std::unique_ptr<TermSession>> start_pty_terminal(
    const std::string& command, TermSize size, const std::vector<std::pair<std::string, std::string>>& env,
    std::optional<SecretString> auto_password, std::uint64_t session_id,
    std::shared_ptr<Waker> waker, const Clock& clock = system_clock());

// An ssh client: the askpass environment is added, and the password and key passphrase
// stay with the session to answer its prompts.
Result<std::unique_ptr<TermSession>> start_ssh_terminal(
    const std::string& command, TermSize size, const SecretString& password, const SecretString& passphrase,
    std::uint64_t session_id, std::shared_ptr<Waker> waker, const Clock& clock = system_clock());

}  // namespace calv
