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
#include "support/screenshot.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace calv;
using calv::testing::run_capture;
using calv::testing::ProgramWindow;
using calv::testing::shell_entry;
using calv::testing::TestXvfb;
using calv::testing::wait_for;
using calv::testing::wait_until;
using Box = calv::testing::Rect;
using calv::testing::Rgb;
using calv::testing::Screenshot;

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
  // Waits until the screen shows a divider lit (hovered or dragged, in the accent colour)
  // within a few pixels of `px` inside the window, across the band around `py`: the program
  // has handled the pointer up to there.
  void wait_divider_lit(const Window& w, int px, int py, const std::string& png) {
    screen_until([&](const Screenshot& shot) { return divider_lit(shot, w, px, py); },
                 "the divider lit at x = " + std::to_string(px), png);
  }
  static bool divider_lit(const Screenshot& shot, const Window& w, int px, int py) {
    const Box band{w.r.x + 50, w.r.y + py - 40, w.r.w - 50, 80};
    for (int c : calv::testing::colour_columns(shot, band, kAccent, 60))
      if (std::abs(c - (w.r.x + px)) <= 4) return true;
    return false;
  }
  static constexpr Rgb kAccent{0x2f, 0x80, 0xed};  // the dark theme's accent
  static bool all_gone(const std::vector<pid_t>& pids) {
    for (pid_t p : pids)
      if (::kill(p, 0) == 0) return false;
    return true;
  }
};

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
  ASSERT_TRUE(wait_for([&] { return children().size() >= 4; }, "the four shells started"));
  const std::vector<pid_t> shells = children();
  Window w = window();
  ASSERT_GT(w.r.w, 400) << w.id;
  // The four panes drawn: the light pixels of a shell's prompt in each of them (below the
  // ribbon, the tabs and the pane's header; the cursor is blue, the borders are thin).
  auto pane = [&](int i) {
    const int half_w = (w.r.w - 50) / 2;
    const int top = i < 2 ? w.r.h * 215 / 1000 : w.r.h * 620 / 1000;
    return Box{w.r.x + 50 + (i % 2) * half_w + 10, w.r.y + top, half_w - 20, w.r.h * 340 / 1000};
  };
  shoot_when(
      [&](const Screenshot& shot) {
        for (int i = 0; i < 4; ++i) {
          int light = 0;
          calv::testing::each_pixel(shot, pane(i), [&](int, int, const std::uint8_t* p) {
            light += p[0] > 150 && p[1] > 150 && p[2] > 150;
          });
          if (light < 5) return false;
        }
        return true;
      },
      "a prompt in each of the four panes", "mosaic_2x2.png");

  // The top row's divider: with the navigation panel hidden, the central area starts after
  // the side rail (50 points) and spans the rest of the window; dragged past the right edge,
  // the divider stops at 0.9. Each step waits for the divider drawn where the pointer took
  // it, so that the press, the moves and the release reach the program in frames of their own.
  const int central = w.r.w - 50;
  const int divider = 50 + static_cast<int>(std::lround(central * 0.5));
  const int stop = 50 + static_cast<int>(std::lround(central * 0.9));
  const int row = w.r.h / 3;
  pointer(w, divider, row, "");
  wait_divider_lit(w, divider, row, "divider_hover_failed.png");
  x("xdotool mousedown 1");
  pointer(w, divider + 100, row, "");
  wait_divider_lit(w, divider + 100, row, "divider_drag_failed.png");
  pointer(w, w.r.w - 1, row, "");
  wait_divider_lit(w, stop, row, "divider_clamp_failed.png");
  x("xdotool mouseup 1");
  EXPECT_EQ(stop_app(), 0);
  Data after = read_data();
  ASSERT_TRUE(after.last_session.has_value());
  EXPECT_EQ(after.last_session->tabs, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  ASSERT_TRUE(after.last_session->layout.has_value());
  const Layout& top = *after.last_session->layout->as_split().a;
  EXPECT_FLOAT_EQ(top.as_split().ratio, 0.9f);
  EXPECT_EQ(collect_leaves(*after.last_session->layout),
            (std::vector<std::optional<std::uint64_t>>{1, 2, 3, 4}));
  EXPECT_TRUE(wait_for([&] { return all_gone(shells); }, "the shells gone"));

  // Started again: the same arrangement; a double click on the divider, now at 0.9 of the
  // row, halves it again.
  start_app();
  w = window();
  // Halved: the pointer over the middle of the row finds the divider there.
  pointer(w, stop, row, "");
  wait_divider_lit(w, stop, row, "divider_kept_failed.png");
  x("xdotool click --repeat 2 --delay 80 1");
  pointer(w, divider, row, "");
  const bool halved = wait_until([&] { return divider_lit(grab(), w, divider, row); }, 60s);
  EXPECT_TRUE(halved) << "the double click never halved the row";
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
  ASSERT_TRUE(keyboard_on(w));
  pointer(w, w.r.w * 2 / 3, w.r.h / 2, "");
  const std::string seen = typed_ssh_connection(out / "connexion.txt", "ssh_road_failed.png");
  ASSERT_FALSE(seen.empty()) << "the remote shell never ran the typed line (screen in ssh_road_failed.png)";
  EXPECT_EQ(seen.rfind("127.0.0.1 ", 0), 0u) << seen;
  // The screen cleared down to the connection's addresses, then a proof the line ran.
  const fs::path shown = out / "affiche.txt";
  x("xdotool type --delay 20 'clear; echo $SSH_CONNECTION; echo ok > " + shown.string() + "'");
  x("xdotool key Return");
  ASSERT_TRUE(wait_for([&] { return fs::exists(shown) && fs::file_size(shown) > 0; }, "the cleared screen's line run"));
  Screenshot shot = shoot("ssh_road.png");
  ASSERT_GT(shot.width, 0);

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
    " click 2");
  EXPECT_TRUE(wait_for([&] { return run_capture("pgrep -f " + pattern).empty(); }, "the ssh client gone"))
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
