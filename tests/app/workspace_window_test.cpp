// Sessions on screen in the real program under a private Xvfb: a saved arrangement of four
// shells reopened at start in a 2 x 2 mosaic (kept as a screenshot), a divider dragged past
// the edge and double-clicked with xdotool, and the arrangement kept across restarts.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "app/workspace/layout_ops.hpp"
#include "store/store.hpp"
#include "support/xvfb.hpp"
#include "support/xwd_png.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace calv;
using calv::testing::run_capture;
using calv::testing::TestXvfb;

namespace {

bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

template <typename F>
bool wait_until(F f, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return f();
}

bool catches_sigterm(pid_t pid) {
  std::string st = run_capture("grep SigCgt /proc/" + std::to_string(pid) + "/status 2>/dev/null");
  if (st.size() < 8) return false;
  return (std::stoull(st.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
}

struct WorkspaceWindow : ::testing::Test {
  std::unique_ptr<TestXvfb> xvfb;
  fs::path dir;
  pid_t pid = -1;

  void SetUp() override {
    if (!have("xdotool") || !have("xwininfo") || !have("xwd")) GTEST_SKIP() << "xdotool, xwininfo or xwd missing";
    xvfb = std::make_unique<TestXvfb>();
    if (!xvfb->started()) GTEST_SKIP() << "Xvfb did not start";
    dir = fs::temp_directory_path() / ("calv_wswin_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "config" / "Calvanesse");
  }
  void TearDown() override {
    stop_app();
    if (!dir.empty()) fs::remove_all(dir);
  }
  fs::path data_file() const { return dir / "config" / "Calvanesse" / "donnees.json"; }
  std::string x(const std::string& cmd) { return run_capture("DISPLAY=" + xvfb->display() + " " + cmd + " 2>&1"); }

  void start_app() {
    pid = ::fork();
    if (pid == 0) {
      ::setenv("DISPLAY", xvfb->display().c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      ::setenv("HOME", dir.c_str(), 1);
      ::unsetenv("APPDATA");
      ::unsetenv("WAYLAND_DISPLAY");
      ::execl(CALV_BUILD_DIR "/calvanesse", "calvanesse", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(wait_until([&] { return x("xwininfo -name Calvanesse").find("Width:") != std::string::npos; }, 30s));
    ASSERT_TRUE(wait_until([&] { return catches_sigterm(pid); }, 30s));
  }
  // SIGTERM: the program ends through its shut-down, which keeps "Dernière session".
  int stop_app() {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int st = 0;
    bool done = wait_until([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, 30s);
    if (!done) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
    }
    pid = -1;
    return done && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  Data read_data() {
    StoreOpen o = Store::open(data_file());
    auto* plain = std::get_if<load_outcome::Plain>(&o.outcome);
    return plain ? std::move(plain->data) : Data{};
  }
  void write_data(const Data& d) {
    StoreOpen o = Store::open(data_file());
    auto saved = o.store.save(d);
    ASSERT_TRUE(saved.has_value()) << saved.error();
  }
  // The program's child processes (its sessions' shells).
  std::vector<pid_t> children() {
    std::vector<pid_t> out;
    std::string list = run_capture("ps -o pid= --ppid " + std::to_string(pid));
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find('\n', at);
      std::string one = list.substr(at, end - at);
      if (one.find_first_of("0123456789") != std::string::npos) out.push_back(std::stoi(one));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }
  static bool all_gone(const std::vector<pid_t>& pids) {
    for (pid_t p : pids)
      if (::kill(p, 0) == 0) return false;
    return true;
  }
};

Entry shell_entry(std::uint64_t id, const std::string& name) {
  Entry e;
  e.id = id;
  e.kind = EntryKind::Command;
  e.name = name;
  e.command = "/bin/sh";
  e.port = 0;
  return e;
}

TEST_F(WorkspaceWindow, FourShellsInAGridReopenAndTheirDividerClamps) {
  Data d;
  for (std::uint64_t i = 1; i <= 4; ++i) d.entries.push_back(shell_entry(i, "Terminal " + std::to_string(i)));
  d.next_id = 5;
  d.settings.reopen_sessions = true;
  d.last_session = Workspace{"Dernière session", {1, 2, 3, 4},
                             preset_layout(LayoutPreset::Grid2x2, std::vector<std::uint64_t>{1, 2, 3, 4}), 1, 1};
  write_data(d);

  start_app();
  std::this_thread::sleep_for(3s);  // the shells start and draw their prompts
  const std::vector<pid_t> shells = children();
  EXPECT_GE(shells.size(), 4u);
  calv::testing::Screenshot shot = calv::testing::take_screenshot(xvfb->display());
  ASSERT_GT(shot.width, 0);
  const std::string png = std::string(CALV_BUILD_DIR) + "/mosaic_2x2.png";
  EXPECT_TRUE(calv::testing::write_png(shot, png)) << png;

  // The top row's divider: the central area starts after the side rail (50) and the
  // navigation panel (300) and is 1090 wide, so it lies at 350 + 545. Dragged past the
  // right edge, it stops at 0.9.
  x("xdotool mousemove 895 200 sleep 0.3 mousedown 1 sleep 0.3 mousemove 1000 200 sleep 0.3 mousemove 1300 200 "
    "sleep 0.3 mousemove 1439 200 sleep 0.5 mouseup 1 sleep 0.5");
  EXPECT_EQ(stop_app(), 0);
  Data after = read_data();
  ASSERT_TRUE(after.last_session.has_value());
  EXPECT_EQ(after.last_session->tabs, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  ASSERT_TRUE(after.last_session->layout.has_value());
  const Layout& top = *after.last_session->layout->as_split().a;
  EXPECT_FLOAT_EQ(top.as_split().ratio, 0.9f);
  EXPECT_EQ(collect_leaves(*after.last_session->layout),
            (std::vector<std::optional<std::uint64_t>>{1, 2, 3, 4}));
  EXPECT_TRUE(wait_until([&] { return all_gone(shells); }, 10s)) << "shells left behind";

  // Started again: the same arrangement; a double click on the divider (now at 350 + 981)
  // halves the row again.
  start_app();
  std::this_thread::sleep_for(2s);
  x("xdotool mousemove 1331 200 sleep 0.3 click --repeat 2 --delay 80 1 sleep 0.5");
  EXPECT_EQ(stop_app(), 0);
  Data again = read_data();
  ASSERT_TRUE(again.last_session && again.last_session->layout);
  EXPECT_FLOAT_EQ(again.last_session->layout->as_split().a->as_split().ratio, 0.5f);
  EXPECT_EQ(collect_leaves(*again.last_session->layout), (std::vector<std::optional<std::uint64_t>>{1, 2, 3, 4}));
}

}  // namespace
