// rdp_command and RdpSession against scripts that stand in for xfreerdp (version 2) and
// xfreerdp3 (version 3), first on PATH: each records its argument list and standard input,
// prints the error lines it is told to and exits with the code it is told to, or waits to be
// released; it can leave a process behind that holds its error output and writes to it later. There is no X display here: FreeRDP runs in its own window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "session/rdp/rdp_session.hpp"
#include "support/wait.hpp"

using namespace calv;
using namespace std::chrono_literals;

namespace {

constexpr const char* kScript = R"(#!/bin/sh
dir=$(dirname "$0")
if [ "$1" = /version ]; then cat "$dir/version.txt"; exit 0; fi
echo run >> "$dir/runs.txt"
printf '%s\0' "$@" > "$dir/args.bin"
cat > "$dir/stdin.bin"
[ -f "$dir/stderr.txt" ] && cat "$dir/stderr.txt" >&2
[ -f "$dir/ignore-term" ] && trap '' TERM
[ -p "$dir/hold" ] && read _ < "$dir/hold"
[ -p "$dir/late" ] && (read _ < "$dir/late"; cat "$dir/late-stderr.txt" >&2) &
exit $(cat "$dir/code" 2>/dev/null || echo 0)
)";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The fake waits on the FIFO `path` until it is released: opened for writing (once the fake
// reads it) and closed.
void hold(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
void release(const std::string& path) {
  EXPECT_TRUE(calv::testing::wait_until([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  })) << "the fake never waited on " << path;
  ::unlink(path.c_str());
}

class FakeFreeRdp : public ::testing::Test {
 protected:
  std::string dir;
  std::string saved_path;
  void SetUp() override {
    char tmpl[] = "/tmp/calv-rdp-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    if (const char* p = std::getenv("PATH")) saved_path = p;
    // Only the fake on PATH, then the system's folders for sh, cat and sleep.
    ::setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
    ::unsetenv("DISPLAY");
  }
  void TearDown() override {
    ::setenv("PATH", saved_path.c_str(), 1);
    (void)std::system(("rm -rf '" + dir + "'").c_str());
  }
  void install(const std::string& name, const std::string& version = "This is FreeRDP version 2.11.7 (2.11.7)\n") {
    put(dir + "/" + name, kScript);
    ::chmod((dir + "/" + name).c_str(), 0755);
    put(dir + "/version.txt", version);
  }
  std::vector<std::string> args() {
    std::vector<std::string> out;
    std::string all = slurp(dir + "/args.bin");
    std::size_t start = 0;
    for (std::size_t z; (z = all.find('\0', start)) != std::string::npos; start = z + 1)
      out.push_back(all.substr(start, z - start));
    return out;
  }
  bool recorded() { return ::access((dir + "/stdin.bin").c_str(), F_OK) == 0; }
  // Polls the session as the frames would until it has ended.
  bool ended(RdpSession& s) {
    return calv::testing::wait_until([&] {
      s.monitor();
      return s.status().ended();
    });
  }
};

RdpLaunch launch(std::string user, std::string domain, std::string password) {
  RdpLaunch l;
  l.host = "10.1.2.3";
  l.user = std::move(user);
  l.domain = std::move(domain);
  l.password = SecretString(password);
  l.tab_width = 1000;
  l.tab_height = 700;
  l.extra_args = {"/sound", "/action-script:/tmp/x", "/bpp:16"};
  return l;
}

TEST_F(FakeFreeRdp, VersionThreeGetsEveryArgumentAndThePasswordOnStandardInput) {
  install("xfreerdp3");
  install("xfreerdp");  // present too, but version 3 wins without being asked its version
  auto s = rdp_command(false, std::nullopt, launch("alice", "", "pw 1"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ((*s)->status().text, "Connexion à 10.1.2.3…");
  ASSERT_TRUE(ended(**s));
  EXPECT_EQ(args(), std::vector<std::string>{"/args-from:stdin"});
  EXPECT_EQ(slurp(dir + "/stdin.bin"),
            "/v:10.1.2.3:3389\n/u:alice\n/size:1000x700\n+dynamic-resolution\n+clipboard\n/cert:tofu\n"
            "/auto-reconnect\n/network:auto\n+fonts\n/log-level:ERROR\n/t:10.1.2.3\n/sound\n/bpp:16\n/p:pw 1\n");
  EXPECT_EQ(slurp(dir + "/runs.txt"), "run\n") << "only the session ran, not /version";
}

TEST_F(FakeFreeRdp, VersionTwoGetsItsArgumentsAndOnlyThePasswordLinesOnStandardInput) {
  install("xfreerdp");
  struct Case {
    std::string user, domain, password, input;
    bool from_stdin;
  } cases[] = {
      {"", "", "pw", "\n\npw\n", true},
      {"alice", "", "pw", "pw\n", true},
      {"alice", "CORP", "pw", "pw\n", true},
      {"alice", "", "", "", false},
  };
  for (const Case& c : cases) {
    ::unlink((dir + "/stdin.bin").c_str());
    auto s = rdp_command(false, std::nullopt, launch(c.user, c.domain, c.password));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ((*s)->command().major, 2);
    ASSERT_TRUE(ended(**s));
    const std::vector<std::string> a = args();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.front(), "/v:10.1.2.3:3389");
    EXPECT_EQ(a.back() == "/from-stdin:force", c.from_stdin) << c.user << "/" << c.domain;
    EXPECT_EQ(slurp(dir + "/stdin.bin"), c.input) << c.user << "/" << c.domain;
    for (const std::string& x : a) EXPECT_EQ(x.find("action-script"), std::string::npos);
  }
}

TEST_F(FakeFreeRdp, ThePasswordNeverStandsOnTheCommandLine) {
  for (const char* program : {"xfreerdp", "xfreerdp3"}) {
    ::unlink((dir + "/xfreerdp").c_str());
    ::unlink((dir + "/stdin.bin").c_str());
    install(program);
    hold(dir + "/hold");
    auto s = rdp_command(false, std::nullopt, launch("alice", "", "Tr3s-secret"));
    ASSERT_TRUE(s) << s.error();
    const pid_t pid = (*s)->pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(calv::testing::wait_until([&] { return recorded(); }));
    const std::string cmdline = slurp("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_NE(cmdline.find(program), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find("Tr3s-secret"), std::string::npos) << program;
    EXPECT_EQ(slurp("/proc/" + std::to_string(pid) + "/environ").find("Tr3s-secret"), std::string::npos);
    release(dir + "/hold");
    ASSERT_TRUE(ended(**s));
  }
}

TEST_F(FakeFreeRdp, ExitCodesAndErrorLinesBecomeTheEndText) {
  install("xfreerdp");
  struct Case {
    int code;
    std::string stderr_text;
    std::string want;
  } cases[] = {
      {132, "", "Identifiants refusés"},
      {0, "[12:00:00:000] [1:2] [ERROR][com.freerdp.core] - transport_connect: freerdp_set_last_error_ex "
          "ERRCONNECT_CONNECT_TRANSPORT_FAILED [0x0002000D]\n",
       "Connexion impossible : Serveur injoignable"},
      {1, "[ERROR][com.freerdp.core] - nla_recv_pdu: ERRCONNECT_LOGON_FAILURE [0x00020014]\nnothing here\n",
       "Connexion impossible : Identifiants refusés"},
      {131, "[ERROR] - x]: ERRCONNECT_CONNECT_FAILED\n", "Connexion impossible : serveur injoignable"},
      {147, "", "Connexion impossible : serveur injoignable"},
      {135, "", "Compte verrouillé"},
      {7, "", "Connexion refusée par le serveur"},
      {200, "", "Connexion impossible (code 200) : serveur injoignable, identifiants refusés ou connexion annulée"},
      {200, "[ERROR] - a]: ERRINFO_SERVER_DENIED_CONNECTION\n[WARN] - not an error line\n",
       "Connexion impossible : ERRINFO_SERVER_DENIED_CONNECTION"},
  };
  for (const Case& c : cases) {
    put(dir + "/code", std::to_string(c.code));
    put(dir + "/stderr.txt", c.stderr_text);
    auto s = rdp_command(false, std::nullopt, launch("alice", "", "pw"));
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(ended(**s));
    EXPECT_EQ((*s)->status().text, c.want) << c.code;
  }
}

// FreeRDP's error output can outlast FreeRDP (a process it left behind, or a scanner slower
// than the exit): the end text waits for the scanner to read it all, and only so long.
TEST_F(FakeFreeRdp, TheEndTextWaitsForTheErrorLinesLeftInThePipe) {
  install("xfreerdp");
  put(dir + "/code", "1");
  put(dir + "/late-stderr.txt", "[ERROR][com.freerdp.core] - nla_recv_pdu: ERRCONNECT_LOGON_FAILURE [0x00020014]\n");
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released);
    hold(dir + "/late");
    auto s = rdp_command(false, std::nullopt, launch("alice", "", "pw"));
    ASSERT_TRUE(s) << s.error();
    const pid_t pid = (*s)->pid();
    // FreeRDP is gone (collected by the session's poll) while the error output stays open.
    ASSERT_TRUE(calv::testing::wait_until([&] {
      (*s)->monitor();
      return ::kill(pid, 0) != 0;
    }));
    EXPECT_FALSE((*s)->status().ended()) << (*s)->status().text;
    if (released) {
      release(dir + "/late");
      ASSERT_TRUE(ended(**s));
      EXPECT_EQ((*s)->status().text, "Connexion impossible : Identifiants refusés");
    } else {
      // Never closed: the end comes without the line, about 2 s after the exit.
      ASSERT_TRUE(ended(**s));
      EXPECT_EQ((*s)->status().text,
                "Connexion impossible (code 1) : serveur injoignable, identifiants refusés ou connexion annulée");
      release(dir + "/late");
    }
  }
}

TEST_F(FakeFreeRdp, KilledBeforeItsWindowShowed) {
  install("xfreerdp");
  hold(dir + "/hold");
  auto s = rdp_command(false, std::nullopt, launch("alice", "", "pw"));
  ASSERT_TRUE(s) << s.error();
  ASSERT_TRUE(calv::testing::wait_until([&] { return recorded(); }));
  ::kill((*s)->pid(), SIGKILL);
  ASSERT_TRUE(ended(**s));
  EXPECT_EQ((*s)->status().text,
            "Connexion impossible (code -1) : serveur injoignable, identifiants refusés ou connexion annulée");
}

TEST_F(FakeFreeRdp, InItsOwnWindowTheSessionIsActiveAfterTwoSeconds) {
  install("xfreerdp");
  hold(dir + "/hold");
  FakeClock clock;
  auto s = rdp_command(false, std::nullopt, launch("alice", "", "pw"), clock);
  ASSERT_TRUE(s) << s.error();
  EXPECT_FALSE((*s)->container());
  clock.advance(2000ms);
  (*s)->monitor();
  EXPECT_EQ((*s)->status().kind, RdpStatus::Kind::Text);
  clock.advance(1ms);
  (*s)->monitor();
  EXPECT_EQ((*s)->status().kind, RdpStatus::Kind::Active);
  release(dir + "/hold");
  ASSERT_TRUE(ended(**s));
  EXPECT_EQ((*s)->status().text, "Connexion impossible (code 0) : serveur injoignable, identifiants refusés ou connexion annulée")
      << "its window never showed in ours";
}

TEST_F(FakeFreeRdp, ClosingStopsAProgramThatIgnoresTheRequestAndTwiceIsHarmless) {
  install("xfreerdp");
  hold(dir + "/hold");
  put(dir + "/ignore-term", "");
  auto s = rdp_command(false, std::nullopt, launch("alice", "", "pw"));
  ASSERT_TRUE(s) << s.error();
  ASSERT_TRUE(calv::testing::wait_until([&] { return recorded(); }));
  const pid_t pid = (*s)->pid();
  (*s)->close();
  EXPECT_EQ((*s)->status().text, "Session fermée");
  EXPECT_EQ((*s)->pid(), -1);
  // Killed after about 2 s and collected.
  EXPECT_TRUE(calv::testing::wait_until([&] { return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }));
  (*s)->close();
  (*s)->monitor();
  EXPECT_EQ((*s)->status().text, "Session fermée");
}

TEST_F(FakeFreeRdp, Detection) {
  // Nothing on a PATH without FreeRDP: the opening says how to install it.
  EXPECT_FALSE(detect_freerdp(dir));
  ::setenv("PATH", dir.c_str(), 1);
  auto none = rdp_command(false, std::nullopt, launch("a", "", "pw"));
  ::setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "FreeRDP est introuvable. Installez-le avec : sudo apt install freerdp3-x11 (Debian/Ubuntu), sudo dnf "
            "install freerdp (Fedora) ou sudo pacman -S freerdp (Arch)");

  // xfreerdp's "/version" decides; xfreerdp3 is version 3 without being run.
  install("xfreerdp", "This is FreeRDP version 2.11.7 (2.11.7)\n");
  EXPECT_EQ(detect_freerdp(dir), (FreeRdpProgram{dir + "/xfreerdp", 2}));
  install("xfreerdp", "This is FreeRDP version 3.5.1 (3.5.1)\n");
  EXPECT_EQ(detect_freerdp(dir), (FreeRdpProgram{dir + "/xfreerdp", 3}));
  install("xfreerdp3");
  EXPECT_EQ(detect_freerdp(dir), (FreeRdpProgram{dir + "/xfreerdp3", 3}));
  EXPECT_EQ(::access((dir + "/runs.txt").c_str(), F_OK), -1) << "no session was started to ask a version";
}

}  // namespace
