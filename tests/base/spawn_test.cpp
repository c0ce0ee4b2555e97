// The spawning helper and run_output against real children (sh, sleep, cat, yes).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "base/fd.hpp"
#include "base/reaper.hpp"
#include "base/run_output.hpp"
#include "base/signals.hpp"
#include "base/spawn.hpp"

namespace calv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string proc_path(pid_t pid, const char* what) { return "/proc/" + std::to_string(pid) + "/" + what; }

std::set<int> open_fds(pid_t pid) {
  std::set<int> fds;
  for (const auto& e : fs::directory_iterator(proc_path(pid, "fd"))) fds.insert(std::stoi(e.path().filename()));
  return fds;
}

std::string fd_target(pid_t pid, int fd) {
  return fs::read_symlink(proc_path(pid, "fd") + "/" + std::to_string(fd)).string();
}

std::string status_field(pid_t pid, const std::string& name) {
  std::ifstream in(proc_path(pid, "status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) {
      std::string v = line.substr(name.size() + 1);
      return v.substr(v.find_first_not_of(" \t"));
    }
  }
  return "?";
}

// A freshly started program may briefly hold descriptors of its own (the dynamic loader
// opens its libraries), so a reading is taken again until it matches or time runs out; a
// descriptor that leaked into the child stays and still fails the test.
template <typename F, typename T>
auto settled(F read, const T& want) {
  auto until = std::chrono::steady_clock::now() + 3s;
  auto got = read();
  while (got != want && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
    got = read();
  }
  return got;
}

// True once the process is gone or only a zombie that is not ours to collect.
bool ended(pid_t pid) {
  std::ifstream in(proc_path(pid, "stat"));
  std::string stat;
  if (!std::getline(in, stat)) return true;
  auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// True once `pid` is no longer a child of ours, running or zombie: it has been collected.
bool collected_within(pid_t pid, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(proc_path(pid, "stat"));
    std::string stat;
    if (!std::getline(in, stat)) return true;
    // After "(comm)": state, then the parent's pid. A reused pid has another parent.
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != ::getpid()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

SpawnOptions cmd(std::vector<std::string> argv) {
  SpawnOptions o;
  o.argv = std::move(argv);
  return o;
}

SpawnOptions sh(const std::string& script) { return cmd({"/bin/sh", "-c", script}); }

RunOptions within(std::chrono::milliseconds limit) {
  RunOptions r;
  r.timeout = limit;
  return r;
}

class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override { ignore_sigpipe(); }
};

// Every behaviour of the child's set-up is checked on both ways of starting it: posix_spawn,
// and the fork/exec path taken when a umask is asked.
class SpawnPaths : public SpawnTest, public ::testing::WithParamInterface<bool> {
 protected:
  SpawnOptions prepared(SpawnOptions o) {
    if (GetParam()) o.umask = 022;
    return o;
  }
  void start_sleeper(Child& out, SpawnOptions o = {}) {
    o.argv = {"sleep", "30"};
    auto child = spawn(prepared(std::move(o)));
    ASSERT_TRUE(child.has_value()) << child.error();
    out = std::move(*child);
  }
  static void stop(Child& c) {
    c.kill(SIGKILL);
    auto st = c.wait();
    ASSERT_TRUE(st.has_value()) << st.error();
    EXPECT_EQ(st->signal, SIGKILL);
  }
};

INSTANTIATE_TEST_SUITE_P(, SpawnPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ForkExec" : "PosixSpawn"; });

TEST_P(SpawnPaths, ExitCodesAndSignalsAreReported) {
  struct Case {
    const char* script;
    ExitStatus want;
    const char* text;
  } cases[] = {
      {"exit 0", {0, 0}, "code de sortie 0"},
      {"exit 3", {3, 0}, "code de sortie 3"},
      {"exit 255", {255, 0}, "code de sortie 255"},
      {"kill -TERM $$", {-1, SIGTERM}, "arrêté par le signal 15 (SIGTERM)"},
      {"kill -KILL $$", {-1, SIGKILL}, "arrêté par le signal 9 (SIGKILL)"},
  };
  for (const auto& c : cases) {
    auto child = spawn(prepared(sh(c.script)));
    ASSERT_TRUE(child.has_value()) << child.error();
    auto st = child->wait();
    ASSERT_TRUE(st.has_value()) << st.error();
    EXPECT_EQ(*st, c.want) << c.script;
    EXPECT_EQ(st->describe(), c.text);
    EXPECT_EQ(st->success(), c.want.code == 0);
    EXPECT_EQ(child->pid(), -1);
    EXPECT_FALSE(child->kill(SIGTERM)) << "a collected child's pid may belong to someone else now";
  }
}

TEST_P(SpawnPaths, StartFailuresGiveTheSystemText) {
  auto missing = spawn(prepared(cmd({"calvanesse-no-such-program"})));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  auto dir = fs::temp_directory_path() / ("calv-spawn-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto file = dir / "not-executable";
  std::ofstream(file) << "#!/bin/sh\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  auto refused = spawn(prepared(cmd({file.string()})));
  fs::remove_all(dir);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");

  auto elsewhere = cmd({"true"});
  elsewhere.cwd = "/calvanesse/no/such/dir";
  auto no_dir = spawn(prepared(elsewhere));
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error(), "No such file or directory (os error 2)");

  auto empty = spawn(prepared(SpawnOptions{}));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "aucun programme à lancer");
}

TEST_P(SpawnPaths, OnlyListedDescriptorsReachTheChild) {
  // Descriptors of ours that are not close-on-exec, one low (it falls in the gap below the
  // highest listed number) and one high: neither may reach the child.
  UniqueFd leak_low(::fcntl(STDERR_FILENO, F_DUPFD, 3));
  UniqueFd leak_high(::fcntl(STDERR_FILENO, F_DUPFD, 200));
  ASSERT_TRUE(leak_low.valid() && leak_high.valid());
  auto a = make_pipe();
  auto b = make_pipe();
  ASSERT_TRUE(a && b);
  // The two pipes trade places: a's write end takes b's number and the other way round, so
  // placing one must not clobber the other.
  const int na = a->write.get(), nb = b->write.get();
  auto c = make_pipe();
  ASSERT_TRUE(c.has_value());
  const int extra = std::max({na, nb, c->read.get(), c->write.get()}) + 2;
  SpawnOptions o;
  o.in = Stdio::null();
  o.out = Stdio::pipe();
  o.err = Stdio::inherit();
  o.keep_fds = {{na, nb}, {nb, na}, {c->read.get(), extra}};
  Child child;
  ASSERT_NO_FATAL_FAILURE(start_sleeper(child, o));
  std::set<int> want = {0, 1, 2, na, nb, extra};
  EXPECT_EQ(settled([&] { return open_fds(child.pid()); }, want), want);
  const pid_t self = ::getpid();
  EXPECT_EQ(fd_target(child.pid(), nb), fd_target(self, na));
  EXPECT_EQ(fd_target(child.pid(), na), fd_target(self, nb));
  EXPECT_EQ(fd_target(child.pid(), extra), fd_target(self, c->read.get()));
  EXPECT_EQ(fd_target(child.pid(), 0), "/dev/null");
  EXPECT_EQ(fd_target(child.pid(), 1), fd_target(self, child.stdout_pipe().get()));
  EXPECT_EQ(fd_target(child.pid(), 2), fd_target(self, STDERR_FILENO));
  stop(child);
}

TEST_P(SpawnPaths, BadDescriptorRequestsAreRefused) {
  auto o = cmd({"true"});
  o.keep_fds = {{STDERR_FILENO, 1}};
  auto std_slot = spawn(prepared(o));
  ASSERT_FALSE(std_slot.has_value());
  EXPECT_EQ(std_slot.error(), "descripteur 1 réservé aux flux standard");
  o.keep_fds = {{0, 5}, {1, 5}};
  auto twice = spawn(prepared(o));
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(), "descripteur 5 demandé deux fois");
  o.keep_fds = {{987, 5}};
  auto closed = spawn(prepared(o));
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), "Bad file descriptor (os error 9)");
}

TEST_P(SpawnPaths, SignalsAreDefaultAndUnblockedInTheChild) {
  // Our own state: SIGPIPE and SIGUSR1 ignored, SIGUSR2 blocked in this thread.
  struct sigaction ign {}, old_usr1 {};
  ign.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR1, &ign, &old_usr1), 0);
  sigset_t usr2, old_mask;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr2, &old_mask), 0);
#if defined(__x86_64__) || defined(__aarch64__)
  // The C library's two internal signals (32 and 33) ignored too, as a process started by a
  // posix_spawn caller gets them; its sigaction cannot touch them, so ask the kernel (the
  // handler is the first field of its sigaction on these architectures).
  unsigned long ignore[8] = {reinterpret_cast<unsigned long>(SIG_IGN)};
  unsigned long old_internal[2][8] = {};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(::syscall(SYS_rt_sigaction, 32 + i, ignore, old_internal[i], NSIG / 8), 0);
#endif
  ASSERT_NE(status_field(::getpid(), "SigIgn"), "0000000000000000");

  Child child;
  ASSERT_NO_FATAL_FAILURE(start_sleeper(child));
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
#if defined(__x86_64__) || defined(__aarch64__)
  for (int i = 0; i < 2; ++i) ::syscall(SYS_rt_sigaction, 32 + i, old_internal[i], nullptr, NSIG / 8);
#endif
  const std::string none = "0000000000000000";
  EXPECT_EQ(settled([&] { return status_field(child.pid(), "SigIgn"); }, none), none);
  EXPECT_EQ(settled([&] { return status_field(child.pid(), "SigBlk"); }, none), none);
  stop(child);
}

TEST_P(SpawnPaths, ChildDiesOfSigpipeWhenItsReaderGoesAway) {
  // We ignore SIGPIPE; `yes` must not: with its reader gone it ends by the signal, as in
  // `yes | head -1`, instead of looping on EPIPE.
  auto o = cmd({"yes"});
  o.in = Stdio::null();
  o.out = Stdio::pipe();
  auto child = spawn(prepared(o));
  ASSERT_TRUE(child.has_value()) << child.error();
  char buf[16];
  ASSERT_GT(::read(child->stdout_pipe().get(), buf, sizeof buf), 0);
  child->stdout_pipe().reset();
  auto st = child->wait();
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->signal, SIGPIPE);
}

TEST_P(SpawnPaths, NewSessionOnlyWhenAsked) {
  Child plain, leader;
  ASSERT_NO_FATAL_FAILURE(start_sleeper(plain));
  SpawnOptions own;
  own.new_session = true;
  ASSERT_NO_FATAL_FAILURE(start_sleeper(leader, own));
  EXPECT_EQ(::getsid(plain.pid()), ::getsid(0));
  EXPECT_EQ(::getsid(leader.pid()), leader.pid());
  EXPECT_EQ(::getpgid(leader.pid()), leader.pid());
  EXPECT_TRUE(leader.leads_session());
  stop(plain);
  stop(leader);
}

TEST_P(SpawnPaths, WorkingFolderEnvironmentAndStreams) {
  ::setenv("CALV_SPAWN_KEEP", "kept", 1);
  ::setenv("CALV_SPAWN_DROP", "dropped", 1);
  auto out = make_pipe();
  ASSERT_TRUE(out.has_value());
  auto o = sh("pwd; echo \"$CALV_SPAWN_KEEP|${CALV_SPAWN_DROP-unset}|$CALV_SPAWN_NEW\"");
  o.in = Stdio::null();
  o.out = Stdio::from_fd(out->write.get());
  o.cwd = "/usr";
  o.env = {{"CALV_SPAWN_DROP", std::nullopt}, {"CALV_SPAWN_NEW", "a=b c"}};
  auto child = spawn(prepared(o));
  ::unsetenv("CALV_SPAWN_KEEP");
  ::unsetenv("CALV_SPAWN_DROP");
  ASSERT_TRUE(child.has_value()) << child.error();
  out->write.reset();
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out->read.get(), buf, sizeof buf)) > 0) text.append(buf, n);
  EXPECT_EQ(text, "/usr\nkept|unset|a=b c\n");
  EXPECT_TRUE(child->wait().value().success());

  auto bare = cmd({"/usr/bin/env"});
  bare.clear_env = true;
  bare.env = {{"ONLY", "1"}};
  auto cleared = run_output(prepared(bare));
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  EXPECT_EQ(cleared->out, "ONLY=1\n");

  auto wrong = cmd({"true"});
  wrong.env = {{"A=B", "x"}};
  auto bad = spawn(prepared(wrong));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "nom de variable d'environnement invalide : « A=B »");
}

TEST_F(SpawnTest, UmaskIsSetOnlyWhenAsked) {
  mode_t ours = ::umask(0);
  ::umask(ours);
  auto o = sh("umask");
  o.umask = 0027;
  auto asked = run_output(o);
  ASSERT_TRUE(asked.has_value()) << asked.error();
  EXPECT_EQ(asked->out, "0027\n");
  auto plain = run_output(sh("umask"));
  ASSERT_TRUE(plain.has_value());
  char want[16];
  std::snprintf(want, sizeof want, "%04o\n", static_cast<unsigned>(ours));
  EXPECT_EQ(plain->out, want);
}

TEST_P(SpawnPaths, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Each stream gets 1 MiB, far more than a pipe holds; the error stream first, then both
  // at once, so a reader that waits on one stream alone would block forever.
  const std::string mib = "1048576";
  const std::string scripts[] = {
      "head -c " + mib + " /dev/zero | tr '\\0' e >&2; head -c " + mib + " /dev/zero | tr '\\0' o",
      "head -c " + mib + " /dev/zero | tr '\\0' o & head -c " + mib + " /dev/zero | tr '\\0' e >&2; wait",
  };
  for (const auto& script : scripts) {
    auto r = run_output(prepared(sh(script)), within(60s));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->status.success());
    EXPECT_EQ(r->out, std::string(1 << 20, 'o'));
    EXPECT_EQ(r->err, std::string(1 << 20, 'e'));
    EXPECT_FALSE(r->truncated);
  }
}

TEST_P(SpawnPaths, InputIsFedWhileOutputIsRead) {
  std::string input;
  for (int i = 0; input.size() < (1u << 20); ++i) input += std::to_string(i) + "\n";
  auto feed = within(60s);
  feed.input = input;
  auto r = run_output(prepared(cmd({"cat"})), feed);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->status.success());
  EXPECT_EQ(r->out, input);

  // A child that reads nothing: the rest of the input is dropped, we are not killed.
  auto deaf = run_output(prepared(sh("exit 4")), feed);
  ASSERT_TRUE(deaf.has_value()) << deaf.error();
  EXPECT_EQ(deaf->status.code, 4);
}

TEST_F(SpawnTest, OutputBeyondTheLimitIsReadAndDropped) {
  auto small = within(60s);
  small.max_output = 10;
  auto r = run_output(sh("head -c 1000000 /dev/zero; echo done >&2"), small);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->status.success());
  EXPECT_EQ(r->out, std::string(10, '\0'));
  EXPECT_EQ(r->err, "done\n");
  EXPECT_TRUE(r->truncated);
}

TEST_F(SpawnTest, TimeOutKillsTheChildAndSaysSo) {
  auto start = std::chrono::steady_clock::now();
  auto r = run_output(cmd({"sleep", "30"}), within(200ms));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "« sleep » n'a pas terminé dans le délai de 200 ms : le programme a été arrêté");
  EXPECT_LT(took, 10s);

  auto whole = run_output(cmd({"sleep", "30"}), within(1s));
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error(), "« sleep » n'a pas terminé dans le délai de 1 s : le programme a été arrêté");
}

TEST_F(SpawnTest, TimeOutKillsTheWholeGroupOfASessionLeader) {
  auto dir = fs::temp_directory_path() / ("calv-group-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto pid_file = dir / "pid";
  auto opts = sh("sleep 30 & echo $! > '" + pid_file.string() + "'; wait");
  opts.new_session = true;
  auto r = run_output(opts, within(500ms));
  ASSERT_FALSE(r.has_value());
  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  fs::remove_all(dir);
  ASSERT_GT(grandchild, 0);
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!ended(grandchild) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended(grandchild));
}

TEST_F(SpawnTest, DescendantsHoldingThePipesAreNotWaitedFor) {
  auto start = std::chrono::steady_clock::now();
  auto r = run_output(sh("sleep 30 & echo $!; echo bye >&2"), within(20s));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(r->status.success());
  EXPECT_EQ(r->err, "bye\n");
  pid_t left = std::atoi(r->out.c_str());
  ASSERT_GT(left, 0);
  ::kill(left, SIGKILL);
}

TEST_F(SpawnTest, ForgottenChildrenAreCollected) {
  pid_t detached, dropped;
  {
    auto a = spawn(cmd({"true"}));
    ASSERT_TRUE(a.has_value());
    detached = a->pid();
    a->detach();
    EXPECT_EQ(a->pid(), -1);
    auto piped = cmd({"sleep", "0.2"});
    piped.out = Stdio::pipe();
    auto b = spawn(piped);
    ASSERT_TRUE(b.has_value());
    dropped = b->pid();
  }  // b's handle goes without a wait
  EXPECT_TRUE(collected_within(detached, 5s)) << "detached child";
  EXPECT_TRUE(collected_within(dropped, 5s)) << "dropped handle";
  auto until = std::chrono::steady_clock::now() + 5s;
  while (reaper_pending() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(reaper_pending(), 0u);
}

TEST_F(SpawnTest, TryWaitSeesTheEnd) {
  // The child runs until its input closes, so the first look finds it running however
  // slowly this machine schedules us.
  auto o = cmd({"cat"});
  o.in = Stdio::pipe();
  o.out = Stdio::null();
  auto child = spawn(o);
  ASSERT_TRUE(child.has_value());
  auto first = child->try_wait();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->has_value());
  child->stdin_pipe().reset();
  auto until = std::chrono::steady_clock::now() + 10s;
  std::optional<ExitStatus> st;
  while (!st && std::chrono::steady_clock::now() < until) {
    st = child->try_wait().value();
    if (!st) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->success());
  EXPECT_EQ(child->wait().value(), *st);
}

// A new pseudo-terminal pair: the master, and the path of the slave.
struct PtyPair {
  UniqueFd master;
  std::string slave_path;
};

PtyPair open_pty() {
  PtyPair p;
  p.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  char name[128] = {};
  if (p.master && ::grantpt(p.master.get()) == 0 && ::unlockpt(p.master.get()) == 0 &&
      ::ptsname_r(p.master.get(), name, sizeof name) == 0) {
    p.slave_path = name;
  }
  return p;
}

std::string read_all(int fd) {
  std::string out;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;  // EIO once the child side is closed
    out.append(buf, static_cast<std::size_t>(n));
  }
}

TEST_F(SpawnTest, ControllingTerminalMakesTheChildsTerminalItsOwn) {
  auto pty = open_pty();
  ASSERT_FALSE(pty.slave_path.empty());
  UniqueFd slave(::open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(slave.valid());
  // /dev/tty opens only for a process with a controlling terminal; the foreground group of
  // that terminal is the child's own (it leads the new session).
  auto o = sh("echo \"sid=$(ps -o sid= -p $$ | tr -d ' ') pid=$$\"; "
              "echo \"tpgid=$(ps -o tpgid= -p $$ | tr -d ' ')\"; echo via-tty > /dev/tty && echo tty-ok");
  o.in = o.out = o.err = Stdio::from_fd(slave.get());
  o.controlling_terminal = true;
  auto child = spawn(o);
  slave.reset();
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_TRUE(child->leads_session());
  const std::string pid = std::to_string(child->pid());
  std::string out = read_all(pty.master.get());
  EXPECT_TRUE(child->wait().value().success()) << out;
  EXPECT_NE(out.find("sid=" + pid + " pid=" + pid), std::string::npos) << out;
  EXPECT_NE(out.find("tpgid=" + pid), std::string::npos) << out;
  EXPECT_NE(out.find("via-tty"), std::string::npos) << out;
  EXPECT_NE(out.find("tty-ok"), std::string::npos) << out;

  // Without it, a new session has no terminal of its own: /dev/tty cannot be opened.
  UniqueFd slave2(::open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  auto plain = sh("echo x > /dev/tty 2>/dev/null && echo has-tty || echo no-tty");
  plain.in = plain.out = plain.err = Stdio::from_fd(slave2.get());
  plain.new_session = true;
  auto second = spawn(plain);
  slave2.reset();
  ASSERT_TRUE(second.has_value()) << second.error();
  out = read_all(pty.master.get());
  EXPECT_TRUE(second->wait().value().success());
  EXPECT_NE(out.find("no-tty"), std::string::npos) << out;
}

TEST_F(SpawnTest, ControllingTerminalFailureIsTheSessionStep) {
  // Standard input that is not a terminal cannot become one: the start fails in the child,
  // reported with the system's text and the step.
  auto o = cmd({"true"});
  o.in = Stdio::null();
  o.controlling_terminal = true;
  auto r = spawn_staged(o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().stage, SpawnStage::Session);
  EXPECT_EQ(r.error().text, "Inappropriate ioctl for device (os error 25)");

  auto missing = cmd({"calvanesse-no-such-program"});
  missing.controlling_terminal = true;
  auto m = spawn_staged(missing);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().stage, SpawnStage::Start);
  EXPECT_EQ(m.error().text, "No such file or directory (os error 2)");

  auto wrong = cmd({"true"});
  wrong.env = {{"A=B", "x"}};
  auto w = spawn_staged(wrong);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().stage, SpawnStage::Prepare);
}

}  // namespace
}  // namespace calv
