// Shared pieces of the sftp driver tests: a temporary folder, a session on a local
// sftp-server, and stepping a session until its commands are done.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "session/sftp/sftp_session.hpp"

namespace calv::test {

inline constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

// A fresh folder under /tmp, removed with the object.
struct TempDir {
  TempDir();
  ~TempDir();
  std::filesystem::path path;
};

// sftp with a local server process (no network) in the C.UTF-8 locale.
Result<SftpSession> start_local_sftp();

// Polls until `done` holds; false after a minute.
bool poll_until(SftpSession& s, const std::function<bool()>& done);
// Polls until nothing is in flight or queued, or the session ended; false after a minute.
bool settle(SftpSession& s);
// Polls until the session has ended; false after a minute.
bool wait_ended(SftpSession& s);

void write_file(const std::filesystem::path& p, const std::string& content);
std::string read_file(const std::filesystem::path& p);
std::vector<std::string> listing_names(const SftpSession& s);

}  // namespace calv::test
