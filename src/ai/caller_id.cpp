/*
 * Names the local program at the other end of an IPv4 loopback TCP connection by reading /proc.
 * The socket's two ports select a row of /proc/net/tcp, which gives an inode and a user; the inode
 * leads to the process holding the socket, and that process to its program and parent. A lookup
 * that fails before a process is found gives the unknown caller, with the user id if the row had
 * been found.
 */
#include "ai/caller_id.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "ai/control_line.hpp"

namespace calv {

namespace {

std::string read_text(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  if (!ok) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string trim(std::string s) {
  const char* ws = " \t\r\n\v\f";
  // When the text is all blanks the search gives npos, and erase(0, npos) empties it.
  s.erase(0, s.find_first_not_of(ws));
  if (auto end = s.find_last_not_of(ws); end != std::string::npos) s.erase(end + 1);
  else s.clear();
  return s;
}

std::optional<std::string> read_link(const std::string& path) {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  // readlink cuts a long target without an error and adds no final null, so a full buffer counts
  // as a failure: 4095 bytes are kept, 4096 refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::optional<unsigned> port_of(int fd, bool peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                     : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // An IPv6 address is cut to fit the structure but its family is still set, so such a socket
  // gives no port.
  if (r != 0 || a.sin_family != AF_INET) return std::nullopt;
  return ntohs(a.sin_port);
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; in >> f;) out.push_back(std::move(f));
  return out;
}

// The process holding a descriptor on `target` ("socket:[inode]"), scanning /proc in the
// system's order.
std::optional<pid_t> holder_of(const std::string& target) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<pid_t> found;
  while (dirent* d = ::readdir(proc)) {
    const std::string name = d->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string fd_dir = "/proc/" + name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    // Processes of other users usually refuse this, and ones that have just ended are gone; both
    // are passed over.
    if (!fds) continue;
    while (dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      if (auto link = read_link(fd_dir + "/" + f->d_name); link && *link == target) {
        found = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
        break;
      }
    }
    ::closedir(fds);
    // A socket inherited through fork has several holders; the first one listed is taken.
    if (found) break;
  }
  ::closedir(proc);
  return found;
}

CallerId unknown(std::optional<uid_t> uid = std::nullopt) { return CallerId{"Programme inconnu", "", uid}; }

}  // namespace

std::string process_name(pid_t pid) {
  bool ok = false;
  std::string comm = read_text(fmt::format("/proc/{}/comm", pid), ok);
  if (!ok) return "?";
  return trim(std::move(comm));
}

CallerId describe_process(pid_t pid) {
  // Reading the exe link can need more rights than reading comm, so the short name stands in for
  // the path.
  std::string program = read_link(fmt::format("/proc/{}/exe", pid)).value_or(process_name(pid));
  std::string parent = "?";
  bool ok = false;
  const std::string stat = read_text(fmt::format("/proc/{}/stat", pid), ok);
  // The name in parentheses may itself hold spaces or ")", so fields are counted after the last
  // one: "42 (a) b) S 7" leaves "S" and "7", and f[1] is the parent's PID.
  if (auto close = stat.rfind(')'); ok && close != std::string::npos) {
    std::vector<std::string> f = fields_of(stat.substr(close + 1));
    if (f.size() >= 2 && !f[1].empty() && f[1].find_first_not_of("0123456789") == std::string::npos) {
      parent = process_name(static_cast<pid_t>(std::strtol(f[1].c_str(), nullptr, 10)));
    }
  }
  CallerId id;
  id.who = fmt::format("{} (PID {}), lancé par « {} »", program, pid, parent);
  // The PID stays out of the key, so a restarted program with the same parent name keeps its key.
  id.key = program + "|" + parent;
  return id;
}

CallerId identify_caller(int fd) {
  const auto caller_port = port_of(fd, true), server_port = port_of(fd, false);
  if (!caller_port || !server_port) return unknown();
  const std::string caller = proc_loopback_address(*caller_port), server = proc_loopback_address(*server_port);
  std::ifstream tcp("/proc/net/tcp");
  if (!tcp) return unknown();
  std::string line;
  std::getline(tcp, line);  // the header
  std::optional<std::string> inode;
  std::optional<uid_t> uid;
  while (std::getline(tcp, line)) {
    std::vector<std::string> f = fields_of(line);
    // Both ends of a loopback connection have a row here; asking for the caller's address as the
    // local one picks its row, not the server's.
    if (f.size() >= 10 && f[1] == caller && f[2] == server) {
      inode = f[9];
      uid = static_cast<uid_t>(std::strtoul(f[7].c_str(), nullptr, 10));
      break;
    }
  }
  if (!inode) return unknown();
  const auto pid = holder_of("socket:[" + *inode + "]");
  if (!pid) return unknown(uid);
  CallerId id = describe_process(*pid);
  id.uid = uid;
  return id;
}

}  // namespace calv
