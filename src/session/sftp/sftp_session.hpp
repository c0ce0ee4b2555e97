// One OpenSSH sftp child driven through its standard input, behind a session's file panel.
// Each command is sent followed by `pwd` and by a local `!echo` of a random marker made for
// that command: the marker's line closes the command whose output came before it, and the
// last "Remote working directory: " answer before it gives the folder. The server never sees
// the marker, so no name it lists can close a command early. Standard output and standard
// error share one pipe read by one thread, so every message reaches the command that caused it,
// in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "askpass/askpass_answer.hpp"
#include "base/channel.hpp"
#include "base/fd.hpp"
#include "base/result.hpp"
#include "base/spawn.hpp"
#include "session/sftp/sftp_text.hpp"

namespace calv {

// What a queued command means, used to finish it.
struct SftpCommand {
  struct Cd {};
  struct List {};
  struct Get {
    std::string name;
    std::string local_path;
  };
  struct Put {
    std::string name;
  };
  struct Modify {
    std::string message;  // the status once it succeeded
  };
  std::variant<Cd, List, Get, Put, Modify> what;
};

struct SftpInFlight {
  SftpCommand command;
  std::string text;                 // the command line sent
  std::string marker;               // the line that closes its answer
  std::vector<std::string> output;  // the lines received since it was sent
};

// The reader thread body: every line of `fd` without its line feed (and a carriage return
// before it), invalid UTF-8 replaced, until end of file, a read error or a gone receiver.
void sftp_output_thread(UniqueFd fd, Sender<std::string> lines);

class SftpSession {
 public:
  // Starts `program` (sftp unless a test names another) with the arguments, our environment
  // plus the pairs and SHELL=/bin/sh (the shell that prints the markers), and the first
  // listing queued and sent.
  static Result<SftpSession> start(const std::vector<std::string>& args,
                                   const std::vector<std::pair<std::string, std::string>>& env,
                                   std::string program = "sftp");

  SftpSession(SftpSession&&) noexcept = default;
  SftpSession& operator=(SftpSession&&) noexcept = default;
  SftpSession(const SftpSession&) = delete;
  SftpSession& operator=(const SftpSession&) = delete;
  // Closes a child that has not been collected.
  ~SftpSession();

  void cd(std::string_view path);
  void put(std::string_view local_path);
  void refresh();
  // Queues the command built from `args` (each checked for control characters, each quoted in
  // place of one "{}" of `pattern`) at the back, or refuses it with an error status. Returns
  // whether it was queued.
  bool queue_checked(std::string_view pattern, const std::vector<std::string_view>& args, SftpCommand command);
  // Downloads a listed entry into `folder` under its own name. A name that is not one plain
  // path component is refused with an error status and never joined to the folder.
  bool download(std::string_view name, std::string_view folder);
  // The new-folder form: "mkdir", then a fresh listing. Nothing for a blank name.
  bool make_folder(std::string_view name);
  // The delete confirmation: "rmdir" for a listed folder, "rm" for a listed file, then a
  // fresh listing. Nothing when the name is no longer listed.
  bool remove_listed(std::string_view name);
  void pump();
  void poll();
  void close();

  bool busy() const { return in_flight.has_value() || !queue.empty(); }
  void set_status(std::string text, bool error) {
    status = std::move(text);
    status_is_error = error;
  }

  // ---- state read and changed by the panel ----
  std::deque<std::pair<std::string, SftpCommand>> queue;
  std::optional<SftpInFlight> in_flight;
  std::string cwd;
  std::vector<SftpEntry> listing;
  std::optional<std::string> status;
  bool status_is_error = false;
  bool connected = false;
  bool ended = false;
  std::optional<std::string> path_edit;
  std::optional<std::string> pending_delete;
  std::optional<std::string> new_folder_name;
  AskpassSecrets askpass;  // answers this panel's own prompts

 private:
  SftpSession() = default;
  void handle_line(std::string line);
  void finish(SftpInFlight done);
  void child_ended(const ExitStatus& st);

  // The child's status once collected; the session ends when its output is all read too.
  std::optional<ExitStatus> exit_;
  std::chrono::steady_clock::time_point exit_seen_;
  Child child_;
  UniqueFd stdin_;
  Receiver<std::string> lines_;
};

}  // namespace calv
