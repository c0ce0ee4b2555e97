// rclone as an outside program: the one runner every rclone command goes through, the list of
// the user's remotes, and the creation of a remote from the small creation form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace calv {

class Waker;

struct RcloneRemote {
  std::string name;
  std::string type;
  friend bool operator==(const RcloneRemote&, const RcloneRemote&) = default;
};

// The creation form: `url` is the WebDAV address or the S3 end point.
struct RcloneRemoteForm {
  std::string name;
  std::string type = "sftp";
  std::string host;
  std::string user;
  SecretString pass;
  std::string url;
  std::string access_key_id;
  SecretString secret_access_key;
  std::string region;

  void wipe_secrets() noexcept {
    pass.wipe();
    secret_access_key.wipe();
  }
};

// The program to start: `program` trimmed, "rclone" when empty.
std::string rclone_program(std::string_view program);

// One run of rclone with `arguments` and the fixed options; `input` goes to its standard
// input when given. Standard output (raw bytes) on success, else the French sentence.
Result<std::string> run_rclone(std::string_view program, const std::vector<std::string>& arguments,
                               const std::optional<std::string_view>& input = std::nullopt);

// The sentence for a failed run from its standard error.
std::string rclone_error_sentence(std::string_view stderr_bytes);

// "listremotes --long", read line by line.
Result<std::vector<RcloneRemote>> list_rclone_remotes(std::string_view program);
std::vector<RcloneRemote> parse_rclone_remotes(std::string_view output);

// "key=value" appended when the trimmed value is not empty.
void push_rclone_option(std::vector<std::string>& options, std::string_view key, std::string_view value);
// The options of "config create" for the form's type; `obscured` is the masked password.
std::vector<std::string> rclone_create_options(const RcloneRemoteForm& form, std::string_view obscured);
// Checks the name, masks the password through "obscure -", then "config create".
Result<std::string> rclone_create_remote(std::string_view program, const RcloneRemoteForm& form);
// The creation thread's body: creates, wipes its copy of the form, reports, repaints.
void rclone_create_thread(RcloneRemoteForm form, std::string program, Sender<Result<std::string>> tx,
                          std::weak_ptr<Waker> waker);

}  // namespace calv
