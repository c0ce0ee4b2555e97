// An RDP entry in the real program under a private Xvfb, against freerdp-shadow-cli sharing
// another Xvfb on 127.0.0.1 with NLA: a person double-clicks the entry in the tree and the
// shared desktop shows inside the tab, drawn by FreeRDP into a window of ours. The screenshot
// is kept in the build folder (rdp_window.png).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/program_window.hpp"
#include "support/rdp_shadow.hpp"
#include "support/screen_pixels.hpp"
#include "theme/kind_icons.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::colour_box;
using calv::testing::ProgramWindow;
using calv::testing::RdpShadow;
using calv::testing::Rgb;
using calv::testing::Screenshot;
using calv::testing::wait_until;
using Rect = calv::testing::Rect;

namespace {

// The shared desktop's colour, which no part of the program's own screen uses.
constexpr Rgb kRemote{0x30, 0xa0, 0x50};

struct RdpWindow : ProgramWindow {
  std::string server_dir;
  std::unique_ptr<RdpShadow> server;
  void SetUp() override {
    start_display("rdpwin");
    if (IsSkipped()) return;
    if (!calv::testing::have_tool("xfreerdp")) GTEST_SKIP() << "xfreerdp is not installed";
    char tmpl[] = "/tmp/calv-rdpwin-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    server_dir = tmpl;
    server = std::make_unique<RdpShadow>(server_dir, "800x600x24", "#30a050");
    if (server->missing()) GTEST_SKIP() << server->missing() << " is not installed";
    ASSERT_TRUE(server->ready()) << "freerdp-shadow-cli did not start";
  }
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("rdp_window_failed.png");
    ProgramWindow::TearDown();
    server.reset();
    if (!server_dir.empty()) (void)std::system(("rm -rf '" + server_dir + "'").c_str());
  }
};

TEST_F(RdpWindow, ADoubleClickedRdpEntryShowsTheRemoteDesktopInItsTab) {
  Data d;
  d.entries.push_back(server->entry(1, "Bureau partagé"));
  d.next_id = 2;
  d.settings.rdp_cert_warning = false;  // the shadow server's certificate is made for this run
  write_data(d);
  start_app();
  const Window w = focus_window();

  const Rgba icon = kind_icon_style(static_cast<std::uint8_t>(EntryKind::Rdp))->color;
  // The tree, right of the side rail (whose icons share the kind's blue).
  const Rect nav{w.r.x + 60, w.r.y + 130, w.r.w / 4 - 60, w.r.h - 180};
  Rect row;
  ASSERT_TRUE(wait_until([&] {
    row = colour_box(grab(), nav, Rgb{icon.r, icon.g, icon.b});
    return !row.empty();
  })) << "no RDP icon in the tree";
  x("xdotool mousemove " + std::to_string(row.cx() + 40) + " " + std::to_string(row.cy()) +
    " click --repeat 2 --delay 80 1");

  // The shared desktop fills the tab's content, right of the tree.
  Rect remote;
  shoot_when(
      [&](const Screenshot& s) {
        remote = colour_box(s, w.r, kRemote, 12);
        return !remote.empty() && remote.w >= 760 && remote.h >= 560;
      },
      "the remote desktop in its tab", "rdp_window.png");
  EXPECT_GT(remote.x, row.right() + 100) << "in the central area, right of the tree";
  EXPECT_GE(remote.w, 760) << "the 800 x 600 shared desktop";
  EXPECT_GE(remote.h, 560);
  EXPECT_LT(remote.right(), w.r.right() + 1);
  EXPECT_LT(remote.bottom(), w.r.bottom() + 1);

  // The keyboard: FreeRDP's window has it once shown; a press elsewhere in the window gives it
  // back to the program (a window reparented into ours keeps it otherwise).
  const auto focus_owner = [&] {
    const int owner = std::atoi(x("xdotool getwindowfocus -f getwindowpid").c_str());
    if (owner <= 0) return std::string();
    if (owner == pid) return std::string("calvanesse");
    std::string comm = calv::testing::run_capture("cat /proc/" + std::to_string(owner) + "/comm 2>/dev/null");
    return comm.substr(0, comm.find('\n'));
  };
  std::string owner;
  EXPECT_TRUE(wait_until([&] { return (owner = focus_owner()) == "xfreerdp"; })) << owner;
  x("xdotool mousemove " + std::to_string(row.cx() + 40) + " " + std::to_string(row.cy()) + " click 1");
  EXPECT_TRUE(wait_until([&] { return (owner = focus_owner()) == "calvanesse"; })) << owner;
}

}  // namespace
