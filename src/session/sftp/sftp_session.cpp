/*
 * Runs an sftp child as a queue of text commands and turns its output into a folder listing, a
 * current folder and a status line. Callers queue commands; pump sends the front one when none is
 * in flight, and a detached thread passes the output lines through a channel. Nothing advances
 * until poll is called: it drains those lines, and the line equal to the marker finishes the
 * command and sends the next. When the child has exited, poll waits for the rest of its output
 * before ending the session.
 */
#include "session/sftp/sftp_session.hpp"

#include <fmt/format.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <thread>

#include "base/utf8.hpp"
#include "model/helpers.hpp"

namespace calv {

namespace {

// finish compares the status with this text to clear it after the first listing, so start must set
// exactly this constant.
constexpr std::string_view kConnecting = "Connexion…";

// A line no server can write into the client's output: 128 random bits.
std::string answer_marker() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  // The 16 bytes become 32 hexadecimal digits. The marker holds only letters, digits and hyphens,
  // so the shell's echo prints it unchanged without quotes.
  std::string out = "calvanesse-fin-";
  for (const unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// Writes all of `data`; false on any failure (the child is gone or stopped reading).
bool write_all(int fd, std::string_view data) {
  // A short write drops the part already sent and goes round again: if 4 bytes of 10 are accepted,
  // the last 6 remain. An interrupted call is simply repeated.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The argument goes through printable_name because the refusal itself is shown as a status: a line
// break in the name would otherwise end up there.
std::string control_refusal(std::string_view arg) {
  return fmt::format("Nom refusé : « {} » contient un caractère de contrôle", printable_name(arg));
}

}  // namespace

void sftp_output_thread(UniqueFd fd, Sender<std::string> lines) {
  // Holds the unfinished line between reads: after "ab\ncd", "ab" is sent and "cd" waits for its
  // line feed.
  std::string pending;
  char buf[8192];
  auto emit = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A name in another encoding must not stop the reading: the command waiting for its
    // closing line would never finish.
    return lines.send(sanitize_utf8(line)).has_value();
  };
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      // A failed send means that the receiver is gone. Returning closes the read end of the pipe,
      // which this thread owns.
      if (!emit(std::string_view(pending).substr(start, nl - start))) return;
    }
    pending.erase(0, start);
  }
  // The last line may lack a line feed when the child ends; it can hold the reason for the
  // failure, so it is sent as well.
  if (!pending.empty()) emit(pending);
}

Result<SftpSession> SftpSession::start(const std::vector<std::string>& args,
                                       const std::vector<std::pair<std::string, std::string>>& env,
                                       std::string program) {
  auto out = make_pipe();
  if (!out) return std::unexpected(fmt::format("Client sftp introuvable ({}) : installez OpenSSH", out.error()));
  SpawnOptions o;
  o.argv.push_back(std::move(program));
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.in = Stdio::pipe();
  // One pipe for both streams: the order of messages and answers is the order of writes.
  o.out = Stdio::from_fd(out->write.get());
  o.err = Stdio::from_fd(out->write.get());
  for (const auto& [k, v] : env) o.env.emplace_back(k, v);
  // sftp runs a `!` command with $SHELL: the markers need a shell that has echo.
  o.env.emplace_back("SHELL", "/bin/sh");
  auto child = spawn(o);
  // Our copy of the write end must go once the child has its own, or the reader would never see
  // the end of the output.
  out->write.reset();
  if (!child) return std::unexpected(fmt::format("Client sftp introuvable ({}) : installez OpenSSH", child.error()));

  SftpSession s;
  s.child_ = std::move(*child);
  s.stdin_ = std::move(s.child_.stdin_pipe());
  if (!s.stdin_) {
    s.child_.kill(SIGKILL);
    (void)s.child_.wait();
    s.ended = true;
    return std::unexpected(std::string("sftp sans entrée"));
  }
  auto ch = Channel<std::string>::unbounded();
  s.lines_ = std::move(ch.rx);
  // The thread owns the read end and the sender and holds no pointer to the session, so the
  // session can be moved while it runs and the thread may outlive it.
  std::thread(sftp_output_thread, std::move(out->read), std::move(ch.tx)).detach();

  s.status = std::string(kConnecting);
  // This listing also tests the connection: connected turns true when the folder reported by the
  // `pwd` sent after it arrives.
  s.queue.emplace_back("ls -la", SftpCommand{SftpCommand::List{}});
  s.pump();
  return s;
}

SftpSession::~SftpSession() {
  if (child_.pid() > 0) close();
}

bool SftpSession::queue_checked(std::string_view pattern, const std::vector<std::string_view>& args,
                                SftpCommand command) {
  for (std::string_view a : args) {
    // pump ends each command with a line feed, so a line break inside an argument would start a
    // second command. The check covers all the arguments before anything is queued.
    if (has_control_char(a)) {
      set_status(control_refusal(a), true);
      return false;
    }
  }
  // sftp reads an argument that starts with "-" as options even between quotes; "--" ends
  // them.
  const bool dash = std::any_of(args.begin(), args.end(), [](std::string_view a) { return a.starts_with('-'); });
  std::string text;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Only the pattern is scanned, so a "{}" inside an argument stays as it is. With "put -r {}
    // {}" and the arguments "-a" and "b", the text becomes put -r -- "-a" "b": the "--" goes in
    // once, before the first argument, even when only a later one starts with a dash.
    if (pattern.substr(i, 2) == "{}" && next < args.size()) {
      if (next == 0 && dash) text += "-- ";
      text += sftp_quote(args[next++]);
      ++i;
    } else {
      text += pattern[i];
    }
  }
  queue.emplace_back(std::move(text), std::move(command));
  pump();
  return true;
}

void SftpSession::cd(std::string_view path) { queue_checked("cd {}", {path}, SftpCommand{SftpCommand::Cd{}}); }

void SftpSession::refresh() {
  queue.emplace_back("ls -la", SftpCommand{SftpCommand::List{}});
  pump();
}

void SftpSession::put(std::string_view local_path) {
  std::filesystem::path p{std::string(local_path)};
  std::string name;
  const std::filesystem::path last = p.filename();
  if (!last.empty() && last != "." && last != "..") name = sanitize_utf8(last.string());
  const std::string path_text = sanitize_utf8(local_path);
  if (has_control_char(path_text)) {
    set_status(control_refusal(path_text), true);
    return;
  }
  set_status(fmt::format("Envoi de {}…", name), false);
  queue_checked("put -r {} {}", {path_text, name}, SftpCommand{SftpCommand::Put{name}});
}

bool SftpSession::download(std::string_view name, std::string_view folder) {
  // Joining a name such as "../x" would lead out of the folder, and an absolute name would replace
  // the folder altogether.
  if (!is_plain_file_name(name)) {
    set_status(fmt::format("Téléchargement refusé : « {} » n'est pas un simple nom de fichier", printable_name(name)),
               true);
    return false;
  }
  if (has_control_char(folder)) {
    set_status(control_refusal(folder), true);
    return false;
  }
  std::string local = (std::filesystem::path(std::string(folder)) / std::string(name)).string();
  set_status(fmt::format("Téléchargement de {}…", name), false);
  // The name and the folder have both passed the control character check by now, so queue_checked
  // accepts the pair and the status set above stays.
  return queue_checked("get -r {} {}", {name, local},
                       SftpCommand{SftpCommand::Get{std::string(name), local}});
}

bool SftpSession::make_folder(std::string_view name) {
  name = trim_white(name);
  if (name.empty()) return false;
  if (!queue_checked("mkdir {}", {name}, SftpCommand{SftpCommand::Modify{fmt::format("Dossier « {} » créé", name)}}))
    return false;
  // Queued behind the "mkdir", so the listing shows its result. The success message survives that
  // listing, because finish clears only the connecting text.
  refresh();
  return true;
}

bool SftpSession::remove_listed(std::string_view name) {
  // The listing decides between the two commands, as the name alone does not tell a folder from a
  // file.
  for (const SftpEntry& e : listing) {
    if (e.name != name) continue;
    const std::string_view pattern = e.is_dir ? "rmdir {}" : "rm {}";
    if (!queue_checked(pattern, {name}, SftpCommand{SftpCommand::Modify{fmt::format("« {} » supprimé", name)}}))
      return false;
    refresh();
    return true;
  }
  return false;
}

void SftpSession::pump() {
  // One command at a time: the lines received are credited to in_flight without any other sign of
  // where they belong. Callers may therefore call this after every change to the queue.
  if (in_flight || ended || !stdin_ || queue.empty()) return;
  std::string marker = answer_marker();
  if (!write_all(stdin_.get(), fmt::format("{}\npwd\n!echo {}\n", queue.front().first, marker))) {
    // The child no longer reads: it has ended or is ending. The command stays queued and the
    // session ends when poll collects the child, which reports why.
    stdin_.reset();
    return;
  }
  // Taken off the queue only once it is fully written. The pair is moved into a local first, since
  // pop_front destroys the element.
  auto [text, command] = std::move(queue.front());
  queue.pop_front();
  in_flight = SftpInFlight{std::move(command), std::move(text), std::move(marker), {}};
}

void SftpSession::poll() {
  auto drain = [this] {
    for (;;) {
      auto line = lines_.try_recv();
      if (!line) break;
      handle_line(std::move(*line));
    }
  };
  drain();
  if (ended) return;
  if (!exit_) {
    auto st = child_.try_wait();
    // Still running, or its state could not be read: the next poll asks again.
    if (!st || !*st) return;
    exit_ = **st;
    // Set once, when the exit is first noticed; later polls skip the wait and measure their second
    // from here.
    exit_seen_ = std::chrono::steady_clock::now();
  }
  // What the child wrote before it ended belongs to the commands it ran: the end waits until
  // the reader has seen the end of the output, or a moment when a left-over process keeps
  // the pipe open.
  drain();
  if (lines_.is_disconnected() || std::chrono::steady_clock::now() - exit_seen_ > std::chrono::seconds(1))
    child_ended(*exit_);
}

void SftpSession::child_ended(const ExitStatus& st) {
  ended = true;
  std::optional<std::string> reason;
  // Read before in_flight is reset below, which discards the lines.
  if (in_flight) {
    // Why a connection failed (a refused password, an unknown host) is what ssh wrote
    // while the first listing waited.
    for (const std::string& l : in_flight->output) {
      if (sftp_keep_line(l) && !l.starts_with("sftp> ")) {
        reason = l;
        break;
      }
    }
  }
  in_flight.reset();
  // Nothing queued can run any more; the panel stops waiting for it.
  queue.clear();
  std::string message =
      connected ? std::string("Connexion SFTP fermée") : fmt::format("Connexion SFTP impossible (code {})", st.code);
  // An error already on display wins over the reason found in the output. With code 255 and the
  // line "Permission denied", the result is "Connexion SFTP impossible (code 255) : Permission
  // denied".
  if (status && status_is_error) {
    message = fmt::format("{} : {}", message, *status);
  } else if (reason) {
    message = fmt::format("{} : {}", message, *reason);
  }
  set_status(std::move(message), true);
}

void SftpSession::handle_line(std::string line) {
  // The whole line must match: the repeated command "sftp> !echo" followed by the marker contains
  // it too, but does not close the answer.
  if (in_flight && line == in_flight->marker) {
    SftpInFlight done = std::move(*in_flight);
    // Cleared before finish and pump, because pump sends nothing while a command is in flight.
    in_flight.reset();
    SftpAnswer answer = split_sftp_answer(std::move(done.output), done.text, done.marker);
    // Without a folder in the answer, the previous cwd and the connected flag stay as they were.
    if (answer.cwd) {
      connected = true;
      cwd = std::move(*answer.cwd);
    }
    done.output = std::move(answer.lines);
    finish(std::move(done));
    pump();
    return;
  }
  // "Attached to" is what sftp says instead of "Connected to" when it runs a local server.
  if (!connected && (line.starts_with("Connected to ") || line.starts_with("Attached to "))) return;
  if (in_flight) {
    // Everything, the repeated commands included: the answer is read once it is whole.
    in_flight->output.push_back(std::move(line));
  } else if (!line.starts_with("sftp> ") && !line.starts_with("Warning: Permanently added")) {
    // No command is waiting for this line, so it goes straight to the status as an error.
    set_status(std::move(line), true);
  }
}

void SftpSession::finish(SftpInFlight done) {
  std::optional<std::string> message;
  // Success is judged by silence: the first line that is neither progress, listing nor blank
  // counts as the command's error. Listings do not use it and take their messages from the parser.
  for (const std::string& l : done.output) {
    if (sftp_keep_line(l)) {
      message = l;
      break;
    }
  }
  // At the front, so the panel is refreshed before older queued commands run. It is only queued
  // here; handle_line calls pump right after finish.
  auto list_first = [this] { queue.emplace_front("ls -la", SftpCommand{SftpCommand::List{}}); };
  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, SftpCommand::Cd>) {
          if (message) {
            set_status(*message, true);
          } else {
            // Clears what an earlier command left, as the new folder starts without a message.
            // After a failed "cd" there is no new listing and the old one stays.
            status.reset();
            status_is_error = false;
            list_first();
          }
        } else if constexpr (std::is_same_v<T, SftpCommand::List>) {
          SftpListing parsed = parse_sftp_listing(done.output);
          // Replaced even when messages came, so a failed listing leaves an empty or partial panel
          // next to its error.
          listing = std::move(parsed.entries);
          if (!parsed.messages.empty()) {
            set_status(parsed.messages.front(), true);
          } else if (parsed.dropped > 0) {
            set_status(parsed.dropped == 1
                           ? std::string("1 nom non affiché : il contient un caractère de contrôle")
                           : fmt::format("{} noms non affichés : ils contiennent un caractère de contrôle",
                                         parsed.dropped),
                       false);
          } else if (status && *status == kConnecting && !status_is_error) {
            status.reset();
          }
        } else if constexpr (std::is_same_v<T, SftpCommand::Get>) {
          if (message) {
            set_status(*message, true);
          } else {
            std::string folder = std::filesystem::path(c.local_path).parent_path().string();
            set_status(fmt::format("« {} » téléchargé dans {}", c.name, folder), false);
          }
        } else if constexpr (std::is_same_v<T, SftpCommand::Put>) {
          if (message) {
            set_status(*message, true);
          } else {
            set_status(fmt::format("« {} » envoyé", c.name), false);
          }
          // Done after an error as well, since a transfer that stopped halfway may have left files
          // behind.
          list_first();
        } else {
          if (message) {
            set_status(*message, true);
          } else {
            set_status(c.message, false);
          }
        }
      },
      done.command.what);
}

void SftpSession::close() {
  if (stdin_) (void)write_all(stdin_.get(), "bye\n");
  // Killed before the wait, so that a child stuck on the network cannot block the caller. The
  // "bye" is a courtesy whose effect is not awaited.
  child_.kill(SIGKILL);
  if (child_.pid() > 0) (void)child_.wait();
  stdin_.reset();
  ended = true;
}

}  // namespace calv
