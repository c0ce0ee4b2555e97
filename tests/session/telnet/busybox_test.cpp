#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "session/telnet/telnet_session.hpp"
#include "telnet_util.hpp"

using namespace calv;
using namespace std::chrono_literals;
using calv::test::pump_until;

extern char** environ;

namespace {

bool has_line(const TermSession& s, const std::string& line) {
  for (const auto& l : s.screen().lines(0, s.screen().rows)) {
    if (l == line) return true;
  }
  return false;
}

// busybox telnetd in the foreground on 127.0.0.1, /bin/sh as login program. Ready once it
// listens on its port; started again on another port when that one was taken meanwhile
// (the daemon then ends at once).
struct Telnetd {
  pid_t pid = -1;
  std::uint16_t port = 0;
  Telnetd() {
    for (int attempt = 0; attempt < 5 && pid < 0; ++attempt) {
      port = calv::test::free_port();
      std::string p = std::to_string(port);
      const char* argv[] = {"busybox", "telnetd", "-F", "-b", "127.0.0.1", "-p", p.c_str(), "-l", "/bin/sh", nullptr};
      if (posix_spawnp(&pid, "busybox", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        pid = -1;
        return;
      }
      auto deadline = std::chrono::steady_clock::now() + 30s;
      while (!calv::test::listening_on(pid, port) && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;  // it could not listen: try another port
          break;
        }
        std::this_thread::sleep_for(10ms);
      }
    }
  }
  ~Telnetd() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  bool ready() const { return pid > 0 && calv::test::listening_on(pid, port); }
};

}  // namespace

TEST(BusyboxTelnetd, EchoAndSttySizeFollowResize) {
  if (::system("busybox telnetd --help >/dev/null 2>&1") != 0 &&
      ::system("busybox --list | grep -qx telnetd") != 0) {
    GTEST_SKIP() << "busybox has no telnetd";
  }
  Telnetd server;
  ASSERT_TRUE(server.ready()) << "busybox telnetd did not listen";
  auto waker = std::make_shared<Waker>();
  auto s = start_telnet("127.0.0.1", server.port, {80, 24}, 1, waker);
  ASSERT_TRUE(pump_until(*s, *waker, [&] { return s->status().kind != TermStatus::Kind::Text || s->status().ended(); }));
  ASSERT_EQ(s->status().kind, TermStatus::Kind::Active) << s->status().text;
  // Type only once the shell shows its prompt, so the echo and the output do not mix.
  ASSERT_TRUE(pump_until(*s, *waker, [&] { return has_line(*s, "#"); }, 10s)) << s->screen().screen_text();
  s->send_bytes("echo o''k\r");
  ASSERT_TRUE(pump_until(*s, *waker, [&] { return has_line(*s, "ok"); }, 10s)) << s->screen().screen_text();
  s->send_bytes("stty size\r");
  ASSERT_TRUE(pump_until(*s, *waker, [&] { return has_line(*s, "24 80"); }, 10s)) << s->screen().screen_text();
  s->resize(100, 30);
  s->send_bytes("stty size\r");
  ASSERT_TRUE(pump_until(*s, *waker, [&] { return has_line(*s, "30 100"); }, 10s)) << s->screen().screen_text();
  s->send_bytes("exit\r");
  ASSERT_TRUE(pump_until(*s, *waker, [&] { return s->status().ended(); }, 10s));
  EXPECT_EQ(s->status().text, "Connexion fermée par l'hôte distant");
}
