// Sessions on screen in the real program under a private Xvfb: a saved arrangement of four
// shells reopened at start in a 2 x 2 mosaic (kept as a screenshot), a divider dragged past
// the edge and double-clicked with xdotool, and the arrangement kept across restarts.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "app/workspace/layout_ops.hpp"
#include "store/store.hpp"
#include "support/sshd_server.hpp"
#include "support/program_window.hpp"
#include "support/xvfb.hpp"
#include "support/xwd_png.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace calv;
using calv::testing::run_capture;
using calv::testing::ProgramWindow;
using calv::testing::TestXvfb;
using calv::testing::wait_until;

namespace {

struct WorkspaceWindow : ProgramWindow {
  void SetUp() override { start_display("wswin"); }

  // Moves the pointer to (px, py) inside the window, then runs the xdotool commands `then`.
  void pointer(const Window& w, int px, int py, const std::string& then) {
    x("xdotool mousemove --window " + w.id + " " + std::to_string(px) + " " + std::to_string(py) + " " + then);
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
  d.ui.hide_nav = true;
  d.settings.reopen_sessions = true;
  d.last_session = Workspace{"Dernière session", {1, 2, 3, 4},
                             preset_layout(LayoutPreset::Grid2x2, std::vector<std::uint64_t>{1, 2, 3, 4}), 1, 1};
  write_data(d);

  start_app();
  std::this_thread::sleep_for(3s);  // the shells start and draw their prompts
  const std::vector<pid_t> shells = children();
  EXPECT_GE(shells.size(), 4u);
  calv::testing::Screenshot shot = calv::testing::take_screenshot(xvfb->display(), (dir / "ecran.xwd").string());
  ASSERT_GT(shot.width, 0);
  const std::string png = std::string(CALV_BUILD_DIR) + "/mosaic_2x2.png";
  EXPECT_TRUE(calv::testing::write_png(shot, png)) << png;

  // The top row's divider: with the navigation panel hidden, the central area starts after
  // the side rail (50 points) and spans the rest of the window; dragged past the right edge,
  // the divider stops at 0.9.
  Window w = window();
  ASSERT_GT(w.r.w, 400) << w.id;
  const int central = w.r.w - 50;
  const int divider = 50 + static_cast<int>(std::lround(central * 0.5));
  const int row = w.r.h / 3;
  pointer(w, divider, row, "sleep 0.3 mousedown 1 sleep 0.3");
  pointer(w, divider + 100, row, "sleep 0.3");
  pointer(w, w.r.w - 1, row, "sleep 0.5 mouseup 1 sleep 0.5");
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

  // Started again: the same arrangement; a double click on the divider, now at 0.9 of the
  // row, halves it again.
  start_app();
  std::this_thread::sleep_for(2s);
  w = window();
  pointer(w, 50 + static_cast<int>(std::lround((w.r.w - 50) * 0.9)), row, "sleep 0.3 click --repeat 2 --delay 80 1 sleep 0.5");
  EXPECT_EQ(stop_app(), 0);
  Data again = read_data();
  ASSERT_TRUE(again.last_session && again.last_session->layout);
  EXPECT_FLOAT_EQ(again.last_session->layout->as_split().a->as_split().ratio, 0.5f);
  EXPECT_EQ(collect_leaves(*again.last_session->layout), (std::vector<std::optional<std::uint64_t>>{1, 2, 3, 4}));
}

// The first road: an SSH entry of the data file, to the test server, opened in its tab (here
// by the reopening of the last session at start), its remote shell typed into with xdotool,
// the tab closed with a middle click.
TEST_F(WorkspaceWindow, SshEntryToTheRemoteShellAndBack) {
  calv::test::SshdServer server;
  const std::string why = server.start();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(server.error, "");
  const fs::path out = folder_for_remote_user();

  Data d;
  Entry e;
  e.id = 1;
  e.kind = EntryKind::Ssh;
  e.name = "Serveur de test";
  e.host = "127.0.0.1";
  e.port = server.port;
  e.username = calv::test::SshdServer::kUser;
  e.password.assign(calv::test::SshdServer::kPassword);
  e.extra_args = server.password_login_options();
  d.entries.push_back(e);
  d.next_id = 2;
  d.settings.ssh_client = server.ssh_client();
  d.settings.reopen_sessions = true;
  d.last_session = Workspace{"Dernière session", {1}, std::nullopt, 1, 1};
  write_data(d);

  start_app();
  // Keys go to the window under the pointer (no window manager): the session's pane.
  Window w = window();
  x("xdotool windowfocus --sync " + w.id);
  pointer(w, w.r.w * 2 / 3, w.r.h / 2, "");
  const std::string seen = typed_ssh_connection(out / "connexion.txt", "ssh_road_failed.png");
  ASSERT_FALSE(seen.empty()) << "the remote shell never ran the typed line (screen in ssh_road_failed.png)";
  EXPECT_EQ(seen.rfind("127.0.0.1 ", 0), 0u) << seen;
  x("xdotool type --delay 20 'clear; echo $SSH_CONNECTION'");
  x("xdotool sleep 0.5 key --delay 120 Return sleep 3");
  calv::testing::Screenshot shot = calv::testing::take_screenshot(xvfb->display(), (dir / "ecran.xwd").string());
  ASSERT_GT(shot.width, 0);
  EXPECT_TRUE(calv::testing::write_png(shot, std::string(CALV_BUILD_DIR) + "/ssh_road.png"));

  // The current tab's top line in the SSH kind's colour (#2e9e6a), in the tab strip.
  int left = -1, right = -1, line_y = -1;
  for (int y = 0; y < shot.height / 2 && line_y < 0; ++y) {
    int run = 0;
    for (int x0 = 0; x0 < shot.width; ++x0) {
      const std::uint8_t* p = shot.at(x0, y);
      if (std::abs(p[0] - 0x2e) < 10 && std::abs(p[1] - 0x9e) < 10 && std::abs(p[2] - 0x6a) < 10) {
        if (++run > 60) {
          left = x0 - run + 1;
          right = x0;
          line_y = y;
        }
      } else {
        run = 0;
      }
    }
  }
  ASSERT_GT(right - left, 60) << "no tab line in the SSH colour";

  // A middle click on the tab closes the session: no ssh client of this server is left.
  // [s]sh: the shell running pgrep does not match its own command line.
  const std::string pattern = "'[s]sh.* -p " + std::to_string(server.port) + "'";
  EXPECT_NE(run_capture("pgrep -f " + pattern), "");
  x("xdotool mousemove " + std::to_string((left + right) / 2) + " " + std::to_string(line_y + 14) +
    " sleep 0.3 click 2 sleep 0.5");
  EXPECT_TRUE(wait_until([&] { return run_capture("pgrep -f " + pattern).empty(); }, 15s))
      << run_capture("pgrep -af " + pattern);
  EXPECT_EQ(stop_app(), 0);
  Data after = read_data();
  auto logged = [&](const std::string& text) {
    for (const LogLine& l : after.log)
      if (l.text == text) return true;
    return false;
  };
  EXPECT_TRUE(logged("Session ouverte : Serveur de test (Terminal SSH)"));
  EXPECT_TRUE(logged("Session fermée : Serveur de test"));
  EXPECT_FALSE(after.last_session.has_value()) << "no session was left open at exit";
  server.stop();
}

}  // namespace
