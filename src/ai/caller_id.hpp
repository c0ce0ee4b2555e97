// Which local program is on the other end of a control connection, found through /proc:
// the connection's line in /proc/net/tcp gives the socket's inode and owner, the process
// holding that socket gives the program and its parent.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace calv {

struct CallerId {
  // "{program} (PID {pid}), lancé par « {parent} »", or "Programme inconnu".
  std::string who;
  // "{program}|{parent}"; empty when the caller could not be identified.
  std::string key;
  // The user owning the caller's socket, when its line was found.
  std::optional<uid_t> uid;
};

// Identifies the peer of the accepted loopback connection `fd`.
CallerId identify_caller(int fd);

// The description of process `pid`: its executable's path (its name when the link cannot
// be read) and its parent's name ("?" when unknown).
CallerId describe_process(pid_t pid);

// The contents of /proc/{pid}/comm trimmed, or "?".
std::string process_name(pid_t pid);

}  // namespace calv
