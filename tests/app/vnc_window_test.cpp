// A VNC entry in the real program under a private Xvfb, against an Xtigervnc with a password
// on 127.0.0.1: a person double-clicks the entry in the tree, the remote desktop shows in its
// tab at its own size (it fits: never enlarged), and typing and Ctrl+A in the window reach a
// program on the remote display (xev). Screenshots are kept in the build folder
// (vnc_window*.png).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "session/vnc/vnc_peer.hpp"
#include "support/program_window.hpp"
#include "support/screen_pixels.hpp"
#include "theme/kind_icons.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::colour_box;
using calv::testing::ProgramWindow;
using calv::testing::Rgb;
using calv::testing::Screenshot;
using calv::testing::wait_until;
using Rect = calv::testing::Rect;

namespace {

// The remote desktop's pattern: two colours no part of the program's own screen uses.
constexpr Rgb kRemoteFg{0xc0, 0x30, 0x20};
constexpr Rgb kRemoteBg{0x20, 0xd0, 0x70};

struct VncWindow : ProgramWindow {
  calv::test::TempDir tmp;
  std::unique_ptr<calv::test::TigerVnc> server;
  void SetUp() override {
    start_display("vncwin");
    if (IsSkipped()) return;
    for (const char* p : {"Xtigervnc", "vncpasswd", "xsetroot", "xev"})
      if (!calv::test::have_program(p)) GTEST_SKIP() << p << " is not installed";
    server = std::make_unique<calv::test::TigerVnc>(tmp, "VncAuth", "Bureau distant");
    ASSERT_TRUE(server->ready()) << "Xtigervnc did not start";
  }
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("vnc_window_failed.png");
    ProgramWindow::TearDown();
    server.reset();
  }
  void pointer(int sx, int sy, const std::string& then = "") {
    x("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " " + then);
  }
  std::string remote(const std::string& cmd) {
    return calv::testing::run_capture(cmd + " -display " + server->display() + " 2>/dev/null");
  }
};

TEST_F(VncWindow, ADoubleClickedVncEntryShowsTheRemoteDesktopAndTakesTheKeyboard) {
  ASSERT_TRUE(calv::test::draw_pattern(tmp.path(), server->display(), "#c03020", "#20d070"));
  Data d;
  Entry e;
  e.id = 1;
  e.kind = EntryKind::Vnc;
  e.name = "Bureau distant";
  e.host = "127.0.0.1";
  e.port = server->port();
  e.password = SecretString(calv::test::kPassword);
  d.entries.push_back(e);
  d.next_id = 2;
  write_data(d);
  start_app();
  const Window w = focus_window();

  // The entry in the tree, by its kind's icon; a double click on its row opens it.
  const Rgba icon = kind_icon_style(static_cast<std::uint8_t>(EntryKind::Vnc))->color;
  const Rect nav{w.r.x, w.r.y + 130, w.r.w / 4, w.r.h - 180};
  Rect row;
  ASSERT_TRUE(wait_until([&] {
    row = colour_box(grab(), nav, Rgb{icon.r, icon.g, icon.b});
    return !row.empty();
  })) << "no VNC icon in the tree";
  pointer(row.cx() + 40, row.cy(), "click --repeat 2 --delay 80 1");

  // The remote picture: both pattern colours over exactly 640 x 480 pixels, no more.
  Rect fg, bg;
  const Screenshot shot = shoot_when(
      [&](const Screenshot& s) {
        fg = colour_box(s, w.r, kRemoteFg, 1);
        bg = colour_box(s, w.r, kRemoteBg, 1);
        return !fg.empty() && !bg.empty() && bg.w >= 630 && bg.h >= 470;
      },
      "the remote desktop in its tab", "vnc_window.png");
  EXPECT_LE(bg.w, 640);
  EXPECT_LE(bg.h, 480);
  EXPECT_GE(bg.w, 630);
  EXPECT_GT(bg.x, nav.right()) << "in the central area";

  // A program on the remote display; the pointer over the picture is over it there.
  calv::test::ServerProcess xev({"stdbuf", "-oL", "xev", "-display", server->display(), "-geometry", "640x480+0+0"},
                                tmp.path() + "/xev.log");
  ASSERT_TRUE(wait_until([&] { return remote("xwininfo -name 'Event Tester'").find("IsViewable") != std::string::npos; }));
  pointer(bg.cx(), bg.cy(), "click 1");
  auto xev_has = [&](const std::string& text) {
    return wait_until([&] { return calv::testing::run_capture("cat " + tmp.path() + "/xev.log").find(text) != std::string::npos; });
  };
  EXPECT_TRUE(xev_has("button 1,")) << "the click on the picture";
  x("xdotool type --delay 40 'vnc'");
  EXPECT_TRUE(xev_has("(keysym 0x76, v)"));
  EXPECT_TRUE(xev_has("(keysym 0x63, c)"));
  x("xdotool key ctrl+a");
  EXPECT_TRUE(xev_has("(keysym 0xffe3, Control_L)"));
  EXPECT_TRUE(xev_has("(keysym 0x61, a)"));
  shoot_when([&](const Screenshot& s) { return colour_box(s, w.r, kRemoteBg, 1).empty(); },
             "xev's window in the remote desktop", "vnc_window_xev.png");
}

}  // namespace
