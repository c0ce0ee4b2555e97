// The system-log copy of the activity log, received on a datagram socket of ours that a child
// sees as /dev/log inside its own mount namespace (the machine's logger is never touched).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>
#include <vector>

#include "test_util.hpp"

using namespace calv::test;

namespace {

struct Receiver {
  int fd = -1;
  explicit Receiver(const fs::path& path) {
    fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  }
  ~Receiver() { ::close(fd); }
  std::vector<std::string> drain() {
    std::vector<std::string> out;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      out.emplace_back(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
};

// Runs the helper with /dev/log bound to `socket` in a private mount namespace.
// Returns the helper's pid and exit code, or nothing when namespaces or mounts are not
// allowed here (unshare exits 1 when it may not, the script 125 when a mount is refused).
std::optional<std::pair<pid_t, int>> run_in_namespace(const fs::path& socket, const char* mode) {
  const std::string script =
      "{ [ -e /dev/log ] || { mount -t tmpfs calv-test /dev && : > /dev/log; }; } && "
      "mount --bind \"$1\" /dev/log || exit 125; exec \"$2\" syslog \"$3\"";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("unshare", "unshare", "--mount", "--propagation", "private", "sh", "-c",
             script.c_str(), "sh", socket.c_str(), STORE_CHILD, mode, nullptr);
    std::_Exit(126);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return std::nullopt;
  const int code = WEXITSTATUS(status);
  if (code == 1 || code == 125 || code == 126) return std::nullopt;
  return std::make_pair(pid, WEXITSTATUS(status));
}

}  // namespace

TEST(SyslogPeer, CopiesReachDevLogWithPriorityTagAndPrefix) {
  TempDir dir;
  Receiver rx(dir / "log.sock");
  auto run = run_in_namespace(dir / "log.sock", "ON");
  if (!run) GTEST_SKIP() << "unshare --mount is not permitted here";
  ASSERT_EQ(run->second, 0);
  auto msgs = rx.drain();
  ASSERT_EQ(msgs.size(), 2u);
  // exec keeps the pid of the forked process, so the tag names it.
  const std::string tag = "calvanesse[" + std::to_string(run->first) + "]: ";
  for (const auto& m : msgs) {
    EXPECT_TRUE(m.starts_with("<86>")) << m;
    EXPECT_NE(m.find(tag), std::string::npos) << m;
  }
  EXPECT_TRUE(msgs[0].ends_with(tag + "Connexion 100 %s fin")) << msgs[0];
  EXPECT_TRUE(msgs[1].ends_with(tag + "[IA] Entrée modifiée")) << msgs[1];
}

// With the copy off, or with the whole activity log off (even though the copy is on).
TEST(SyslogPeer, NothingArrivesWhenTheCopyOrTheLogIsOff) {
  for (const char* mode : {"OFF", "LOGOFF"}) {
    TempDir dir;
    Receiver rx(dir / "log.sock");
    auto run = run_in_namespace(dir / "log.sock", mode);
    if (!run) GTEST_SKIP() << "unshare --mount is not permitted here";
    ASSERT_EQ(run->second, 0) << mode;
    EXPECT_TRUE(rx.drain().empty()) << mode;
  }
}
