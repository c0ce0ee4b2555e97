#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <latch>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "session/term/pty_child.hpp"
#include "term_util.hpp"

using namespace calv;
using namespace std::chrono_literals;
using calv::test::pump_until;
using calv::test::RecordingSink;
using calv::test::start;
using calv::test::screen_has;

namespace {

pid_t child_pid(TermSession& s) { return static_cast<PtyChild*>(s.transport())->pid(); }

}  // namespace

TEST(PtySession, OutputReachesTheScreenWithTheTerminalEnvironment) {
  auto s = start("printf 'hello %s %s\\n' \"$TERM\" \"$COLORTERM\"; printf 'x=%s\\n' \"$EXTRA\"; sleep 5",
                 80, 24, {{"EXTRA", "one"}, {"EXTRA", "two"}});
  ASSERT_TRUE(s.session);
  EXPECT_EQ(s.session->status().label(), "Démarrage…");
  ASSERT_TRUE(pump_until(*s.session, *s.waker, [&] { return screen_has(*s.session, "x="); }));
  EXPECT_TRUE(screen_has(*s.session, "hello xterm-256color truecolor"));
  EXPECT_TRUE(screen_has(*s.session, "x=two"));  // extra pairs apply in order
  EXPECT_EQ(s.session->status().kind, TermStatus::Kind::Active);
}

TEST(PtySession, ExitCodeEndsTheSessionAfterAllOutputArrived) {
  // Plenty of output right before the exit: all of it must reach screen and log first.
  auto s = start("seq 1 5000; exit 3");
  ASSERT_TRUE(s.session);
  std::string logged;
  int closes = 0;
  s.session->add_sink(std::make_unique<RecordingSink>(&logged, &closes));
  s.session->budget.bytes = 4096;  // many frames' worth
  ASSERT_TRUE(pump_until(*s.session, *s.waker, [&] { return s.session->status().ended(); }));
  std::string text = s.session->status().text;
  EXPECT_TRUE(text == "Session terminée (code 3)" || text == "Session terminée") << text;
  std::string expected;
  for (int i = 1; i <= 5000; ++i) expected += std::to_string(i) + "\r\n";
  ASSERT_EQ(logged.size(), expected.size());
  EXPECT_TRUE(logged == expected);
  EXPECT_TRUE(screen_has(*s.session, "5000"));
  EXPECT_EQ(closes, 1);
  // Once ended, later polls change nothing and typing is dropped.
  s.session->send_bytes("echo more\r");
  s.session->poll();
  EXPECT_EQ(s.session->status().text, text);
  EXPECT_EQ(closes, 1);
}

TEST(PtySession, MissingProgramShowsTheShellsCode) {
  auto s = start("calv_no_such_program_xyz");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(pump_until(*s.session, *s.waker, [&] { return s.session->status().ended(); }));
  std::string text = s.session->status().text;
  EXPECT_TRUE(text == "Session terminée (code 127)" || text == "Session terminée") << text;
  EXPECT_TRUE(screen_has(*s.session, "not found"));
}

TEST(PtySession, SttySizeStartsAtTheGridAndFollowsResize) {
  auto s = start("stty size; read line; stty size; sleep 5", 100, 30);
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(pump_until(*s.session, *s.waker, [&] { return screen_has(*s.session, "30 100"); }));
  s.session->resize(120, 40);
  EXPECT_EQ(s.session->screen().cols, 120u);
  s.session->send_bytes("\r");
  ASSERT_TRUE(pump_until(*s.session, *s.waker, [&] { return screen_has(*s.session, "40 120"); }));
  // Tiny sizes are raised to 2.
  auto t = start("sleep 5", 1, 1);
  winsize ws{};
  ASSERT_EQ(::ioctl(static_cast<PtyChild*>(t.session->transport())->master_fd(), TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_col, 2);
  EXPECT_EQ(ws.ws_row, 2);
}

TEST(PtySession, SessionsStartedTogetherEachGetTheirOwnSize) {
  // Started from several threads at once, each with its size: every shell reads its own.
  const std::vector<TermSize> sizes = {{81, 21}, {97, 33}, {120, 40}, {64, 17}, {150, 45}, {72, 25}};
  std::vector<std::unique_ptr<TermSession>> sessions(sizes.size());
  auto waker = std::make_shared<Waker>();
  std::latch ready(static_cast<std::ptrdiff_t>(sizes.size()));
  std::vector<std::thread> starters;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    starters.emplace_back([&, i] {
      ready.arrive_and_wait();
      auto r = start_pty_terminal("stty size; sleep 5", sizes[i], {}, std::nullopt, i + 1, waker);
      if (r) sessions[i] = std::move(*r);
    });
  }
  for (auto& t : starters) t.join();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ASSERT_TRUE(sessions[i]) << i;
    const std::string expected = std::to_string(sizes[i].rows) + " " + std::to_string(sizes[i].cols);
    EXPECT_TRUE(pump_until(*sessions[i], *waker, [&] { return screen_has(*sessions[i], expected); }, 60s))
        << "session " << i << " shows " << sessions[i]->screen().screen_text();
    EXPECT_EQ(sessions[i]->screen().cols, sizes[i].cols);
    EXPECT_EQ(sessions[i]->screen().rows, sizes[i].rows);
  }
}

TEST(PtySession, CloseHangsUpTheGroupAndKillsTheShell) {
  // The shell ignores SIGHUP (only SIGKILL ends it); its background child does not.
  auto s = start("sleep 300 & echo GC=$!; trap '' HUP; echo READY; wait");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(pump_until(*s.session, *s.waker, [&] { return screen_has(*s.session, "READY"); }));
  std::smatch m;
  std::string screen = s.session->screen().screen_text();
  ASSERT_TRUE(std::regex_search(screen, m, std::regex("GC=([0-9]+)")));
  int grandchild = std::stoi(m[1]);
  int shell = child_pid(*s.session);
  ASSERT_GT(shell, 0);
  EXPECT_FALSE(calv::test::process_gone(grandchild));
  s.session->close();
  EXPECT_EQ(s.session->status().text, "Session fermée");
  EXPECT_TRUE(calv::test::wait_process_gone(shell, 5s));
  EXPECT_TRUE(calv::test::wait_process_gone(grandchild, 5s));
  // The reader's later end does not change the text.
  pump_until(*s.session, *s.waker, [] { return false; }, 200ms);
  EXPECT_EQ(s.session->status().text, "Session fermée");
}

TEST(PtySession, DroppingTheSessionEndsTheChild) {
  auto s = start("trap '' HUP; echo READY; while :; do sleep 1; done");
  ASSERT_TRUE(pump_until(*s.session, *s.waker, [&] { return screen_has(*s.session, "READY"); }));
  int shell = child_pid(*s.session);
  s.session.reset();
  EXPECT_TRUE(calv::test::wait_process_gone(shell, 5s));
}

TEST(PtySession, CloseAndDropReturnWhileALeftOverProcessFloodsAFullQueue) {
  // A `yes` that ignores the hang-up keeps writing after the shell is killed, and nothing
  // polls: the reader waits for room in the full queue. Closing must still stop and join
  // the session's threads at once, and dropping the session must too.
  for (bool drop_only : {false, true}) {
    SCOPED_TRACE(drop_only ? "dropped" : "closed");
    char pidfile[] = "/tmp/calv_left_pid_XXXXXX";
    int pfd = ::mkstemp(pidfile);
    ASSERT_GE(pfd, 0);
    ::close(pfd);
    auto s = start(std::string("(trap '' HUP; exec yes) & echo $! > ") + pidfile + ".tmp; mv " + pidfile +
                   ".tmp " + pidfile + "; wait");
    int left = 0;
    for (auto until = std::chrono::steady_clock::now() + 30s; left <= 0 && std::chrono::steady_clock::now() < until;) {
      std::ifstream(pidfile) >> left;
      if (left <= 0) std::this_thread::sleep_for(10ms);
    }
    ::unlink(pidfile);
    ASSERT_GT(left, 0);
    // Without polling, the queue and then the terminal fill up, and `yes` blocks: its count
    // of bytes written stops growing.
    auto written = [&] {
      std::ifstream io("/proc/" + std::to_string(left) + "/io");
      std::string key;
      long long value = -1;
      while (io >> key >> value) {
        if (key == "wchar:") return value;
      }
      return -1LL;
    };
    long long last = written();
    int still = 0;
    for (auto until = std::chrono::steady_clock::now() + 30s; still < 5 && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
      long long now = written();
      still = now == last ? still + 1 : 0;
      last = now;
    }
    EXPECT_GT(last, 1024 * 1024) << "the flood did not fill the queue";
    auto t0 = std::chrono::steady_clock::now();
    if (!drop_only) {
      s.session->close();
      EXPECT_EQ(s.session->status().text, "Session fermée");
    }
    s.session.reset();
    // Generous: only a wait on the queue or the child would take this long.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    ::kill(left, SIGKILL);
  }
}

TEST(PtySession, ChildGetsOnlyStandardStreamsAndDefaultSignals) {
  // What the process around it does must not leak into the child: an inheritable
  // descriptor, an ignored SIGPIPE (as the program sets), a blocked signal.
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
  ASSERT_GE(leaked, 3);
  struct sigaction ign{}, old_pipe{};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &old_pipe);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  // Read by grep of itself: the shell blocks every signal while it waits for a child, so
  // its own status would show that. grep inherits what the shell got from us.
  auto s = start(
      "grep -E '^Sig(Blk|Ign)' /proc/self/status; yes | head -1; echo PIPE=$?; echo READY; exec sleep 30");
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::close(leaked);
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(pump_until(*s.session, *s.waker, [&] { return screen_has(*s.session, "READY"); }));
  std::string screen = s.session->screen().screen_text();
  EXPECT_TRUE(std::regex_search(screen, std::regex("SigBlk:\\s+0{16}"))) << screen;
  EXPECT_TRUE(std::regex_search(screen, std::regex("SigIgn:\\s+0{16}"))) << screen;
  // `yes` died of SIGPIPE quietly instead of reporting a write error.
  EXPECT_EQ(screen.find("Broken pipe"), std::string::npos) << screen;
  EXPECT_NE(screen.find("PIPE=0"), std::string::npos);
  int pid = child_pid(*s.session);
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  auto open_fds = [&] {
    std::set<std::string> fds;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') fds.insert(e->d_name);
      }
      ::closedir(d);
    }
    return fds;
  };
  // The shell, and `sleep` while its loader opens libraries, may briefly hold more: the
  // reading is taken again until it settles; a descriptor leaked to the child stays.
  const std::set<std::string> standard = {"0", "1", "2"};
  std::set<std::string> fds;
  pump_until(*s.session, *s.waker, [&] {
    fds = open_fds();
    return fds == standard;
  });
  EXPECT_EQ(fds, standard);
}

TEST(PtySession, WorkingFolderIsHomeOrRoot) {
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  ::setenv("HOME", "/tmp", 1);
  auto a = start("pwd; sleep 5");
  ::setenv("HOME", "/etc/hostname", 1);  // a file
  auto b = start("pwd; echo B; sleep 5");
  ::unsetenv("HOME");
  auto c = start("pwd; echo C; sleep 5");
  if (!old_home.empty()) ::setenv("HOME", old_home.c_str(), 1);
  ASSERT_TRUE(pump_until(*a.session, *a.waker, [&] { return screen_has(*a.session, "/tmp"); }));
  ASSERT_TRUE(pump_until(*b.session, *b.waker, [&] { return screen_has(*b.session, "B"); }));
  EXPECT_EQ(b.session->screen().lines(0, 1)[0], "/");
  ASSERT_TRUE(pump_until(*c.session, *c.waker, [&] { return screen_has(*c.session, "C"); }));
  EXPECT_EQ(c.session->screen().lines(0, 1)[0], "/");
}

TEST(PtySession, EmulatorRepliesGoBackToTheChild) {
  // Device status report: the answer (cursor position) is typed back into `read`.
  auto s = start(
      "stty raw -echo; printf '\\033[6n'; ans=$(dd bs=1 count=6 2>/dev/null); stty sane; "
      "printf '\\nGOT[%s]\\n' \"$ans\" | tr -d '\\033'; sleep 5");
  ASSERT_TRUE(s.session);
  ASSERT_TRUE(pump_until(*s.session, *s.waker, [&] { return screen_has(*s.session, "GOT["); }));
  EXPECT_TRUE(screen_has(*s.session, "GOT[[1;1R]")) << s.session->screen().screen_text();
}
