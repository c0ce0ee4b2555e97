#include "session/term/term_session.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "askpass/askpass_prompt.hpp"
#include "askpass/askpass_server.hpp"
#include "session/term/pty_child.hpp"

namespace calv {

namespace {

constexpr auto kAutoPasswordWindow = std::chrono::seconds(45);
// Output is fed in slices so that the frame's time budget is checked every few KiB.
constexpr std::size_t kFeedSlice = 4096;
// After the child's exit, while a process left behind still holds the terminal open, how
// long the queue must stay empty before the session ends.
constexpr auto kExitSettle = std::chrono::milliseconds(100);
// More than the queue, the reader's chunk and the terminal's buffer can hold when the
// child exits: past this, the output comes from processes it left behind.
constexpr std::size_t kMaxAfterExit = 2 * kTermQueueBytes;

std::string exit_text(int code) {
  return code == 0 ? std::string("Session terminée") : fmt::format("Session terminée (code {})", code);
}

}  // namespace

TermSession::TermSession(std::unique_ptr<TermTransport> transport, Receiver<TermEvent> events,
                         unsigned cols, unsigned rows, std::shared_ptr<Waker> waker,
                         const Clock& clock)
    : transport_(std::move(transport)),
      events_(std::move(events)),
      screen_(cols, rows),
      waker_(std::move(waker)),
      clock_(&clock) {}

TermSession::~TermSession() {
  // The sinks are closed once. The receiver goes before the transport (members end in
  // reverse order), so the transport's guard can end the child or the connection and join
  // its threads even when the reader waits for room in the queue.
  if (!sinks_closed_) {
    for (auto& s : sinks_) s->close();
    sinks_closed_ = true;
  }
}

void TermSession::send_bytes(std::string_view bytes) {
  if (status_.ended() || !transport_ || bytes.empty()) return;
  transport_->send(std::string(bytes));
}

void TermSession::set_auto_password(SecretString password) {
  if (password.empty()) return;
  auto_password_ = AutoPassword{std::move(password), clock_->now_mono() + kAutoPasswordWindow};
}

void TermSession::resize(unsigned cols, unsigned rows) {
  screen_.resize(cols, rows);
  if (!sinks_closed_) {
    for (auto& s : sinks_) s->resized(screen_.cols, screen_.rows);
  }
  if (transport_) transport_->resize(screen_.cols, screen_.rows);
}

void TermSession::end(std::string text) {
  if (status_.ended()) return;
  status_ = TermStatus{TermStatus::Kind::Ended, std::move(text)};
}

void TermSession::feed_data(std::string_view bytes, bool& output) {
  screen_.feed(bytes);
  for (auto& s : sinks_) {
    if (!sinks_closed_) s->write(bytes);
  }
  if (status_.kind == TermStatus::Kind::Text) status_ = TermStatus{TermStatus::Kind::Active, {}};
  output = true;
  last_poll_.bytes += bytes.size();
}

bool TermSession::feed_event(TermEvent ev, bool& output) {
  switch (ev.kind) {
    case TermEvent::Kind::Data:
      // Fed in slices so that the frame's time budget is checked every few KiB.
      pending_ = std::move(ev.bytes);
      pending_off_ = 0;
      (void)output;
      return true;
    case TermEvent::Kind::Status:
      if (status_.ended()) return true;
      if (ev.bytes.empty()) {
        status_ = TermStatus{TermStatus::Kind::Active, {}};
      } else {
        status_ = TermStatus{TermStatus::Kind::Text, std::move(ev.bytes)};
      }
      return true;
    case TermEvent::Kind::Ended:
      // The reader of a child's terminal stops when the child closes it, usually as it exits:
      // its exit code gives the text. It may not be collectable yet at this very moment; the
      // next polls ask again for a short while (see poll).
      if (ev.bytes.empty() && !exit_text_ && !status_.ended() && transport_ && transport_->has_child()) {
        if (auto code = transport_->try_wait()) {
          exit_text_ = exit_text(*code);
        } else {
          if (!reader_end_) reader_end_ = clock_->now_mono();
          return false;
        }
      }
      // The exit code, when the poll saw it first, gives the final text.
      end(exit_text_ ? *exit_text_ : ev.bytes.empty() ? std::string("Session terminée") : ev.bytes);
      return false;
  }
  return true;
}

void TermSession::poll() {
  const Clock::Mono start = clock_->now_mono();
  last_poll_ = PollStats{};
  bool output = false;
  bool disconnected = false;
  // Feeds output until the queue is empty or the frame's budget is spent; true when it
  // stopped on the budget. The same budget holds after the child's exit: the session then
  // stays open, frame after frame, until everything it left has been fed.
  auto drain = [&] {
    for (;;) {
      if (last_poll_.bytes >= budget.bytes || clock_->now_mono() - start >= budget.time) return true;
      if (pending_off_ < pending_.size()) {
        std::size_t n = std::min(kFeedSlice, pending_.size() - pending_off_);
        feed_data(std::string_view(pending_).substr(pending_off_, n), output);
        pending_off_ += n;
        if (exit_text_) after_exit_bytes_ += n;
        continue;
      }
      auto ev = events_.try_recv();
      if (!ev) {
        disconnected = ev.error() == RecvError::Disconnected;
        return false;
      }
      feed_event(std::move(*ev), output);
    }
  };

  // 1. Output, progress and end texts, in order.
  bool more = drain();

  // 2. The emulator's answers go back to the peer.
  if (!screen_.replies.empty()) {
    std::string replies = std::move(screen_.replies);
    screen_.replies.clear();
    send_bytes(replies);
  }

  // 3. The child's exit.
  if (!status_.ended() && transport_ && transport_->has_child() && !exit_text_) {
    if (auto code = transport_->try_wait()) {
      exit_text_ = exit_text(*code);
      exit_seen_ = clock_->now_mono();
      if (!more) more = drain();
    }
  }
  if (exit_text_ && !status_.ended()) {
    const Clock::Mono now = clock_->now_mono();
    if (output) exit_seen_ = now;
    // Normally the reader reaches the end of the terminal soon after the exit. A process
    // left behind may keep it open: then a quiet moment, or more output than the child
    // could have left, ends the session.
    bool quiet = !more && !transport_->end_of_output_coming() && now - *exit_seen_ >= kExitSettle;
    if (disconnected || after_exit_bytes_ >= kMaxAfterExit || quiet) {
      end(*exit_text_);
    } else if (waker_ && !more) {
      waker_->request_repaint_after(std::chrono::milliseconds(20));
    }
  }
  // The reader has ended before the child could be collected: the exit code, when it comes
  // soon, gives the text; else the session ends without it.
  if (reader_end_ && !status_.ended()) {
    if (exit_text_) {
      end(*exit_text_);
    } else if (clock_->now_mono() - *reader_end_ >= kExitSettle) {
      end("Session terminée");
    } else if (waker_) {
      waker_->request_repaint_after(std::chrono::milliseconds(20));
    }
  }
  if (disconnected && !status_.ended() && !reader_end_) end("Session terminée");
  if (more) {
    last_poll_.over_budget = true;
    if (waker_) waker_->request_repaint();
  }

  // 4.
  if (status_.ended() && !sinks_closed_) {
    for (auto& s : sinks_) s->close();
    sinks_closed_ = true;
  }

  // 5.
  if (output) type_password_if_prompted();
  last_poll_.time = clock_->now_mono() - start;
}

void TermSession::type_password_if_prompted() {
  if (!auto_password_) return;
  if (clock_->now_mono() > auto_password_->deadline) {
    auto_password_.reset();
    return;
  }
  if (is_password_prompt(screen_.current_line_text())) {
    SecretString typed = std::move(auto_password_->text);
    auto_password_.reset();
    typed.push_back('\r');
    send_bytes(typed.view());
  }
}

void TermSession::close() {
  // Nothing reads the output of a closed session: dropping the receiver releases a reader
  // that waits for room in the queue, so the transport can join its threads at once.
  events_ = Receiver<TermEvent>();
  if (transport_) transport_->close();
  end("Session fermée");
  if (!sinks_closed_) {
    for (auto& s : sinks_) s->close();
    sinks_closed_ = true;
  }
}

Result<std::unique_ptr<TermSession>> start_pty_terminal(
    const std::string& command, TermSize size, const std::vector<std::pair<std::string, std::string>>& env,
    std::optional<SecretString> auto_password, std::uint64_t session_id,
    std::shared_ptr<Waker> waker, const Clock& clock) {
  auto ch = make_term_event_channel();
  auto child = spawn_pty(command, env, size.cols, size.rows, std::move(ch.tx), waker);
  if (!child) return fail(child.error());
  auto session = std::make_unique<TermSession>(std::move(*child), std::move(ch.rx), size.cols, size.rows,
                                               std::move(waker), clock);
  session->session_id = session_id;
  if (auto_password) session->set_auto_password(std::move(*auto_password));
  return session;
}

Result<std::unique_ptr<TermSession>> start_ssh_terminal(
    const std::string& command, TermSize size, const SecretString& password, const SecretString& passphrase,
    std::uint64_t session_id, std::shared_ptr<Waker> waker, const Clock& clock) {
  auto session = start_pty_terminal(command, size, askpass_env(session_id), std::nullopt, session_id,
                                    std::move(waker), clock);
  if (!session) return session;
  (*session)->askpass = AskpassSecrets::make(password, passphrase);
  (*session)->askpass.passphrase_uses = 2;
  return session;
}

}  // namespace calv
