// An RDP entry in the real program under a private Xvfb, against freerdp-shadow-cli sharing
// another Xvfb on 127.0.0.1 with NLA: a person double-clicks the entry in the tree and the
// shared desktop shows inside the tab, drawn by FreeRDP into a window of ours. The screenshot
// is kept in the build folder (rdp_window.png).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/spawn.hpp"
#include "support/file_text.hpp"
#include "support/program_window.hpp"
#include "support/rdp_shadow.hpp"
#include "support/screen_pixels.hpp"
#include "theme/kind_icons.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::colour_box;
using calv::testing::file_text;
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
  Entry e;
  e.id = 1;
  e.kind = EntryKind::Rdp;
  e.name = "Bureau partagé";
  e.host = "127.0.0.1";
  e.port = server->port();
  e.username = RdpShadow::kUser;
  e.password = SecretString(RdpShadow::kPassword);
  d.entries.push_back(e);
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
  // back to the program (a window reparented into ours keeps it otherwise), and a press on the
  // remote desktop, which FreeRDP's window takes for itself, hands it to FreeRDP again. Keys
  // then reach the shared desktop, where xev listens on the root window; a key typed while the
  // program held the keyboard never does.
  const std::string keys = server_dir + "/keys.txt";
  SpawnOptions o;
  o.argv = {"stdbuf", "-oL", "xev", "-root", "-event", "keyboard"};
  o.in = Stdio::null();
  UniqueFd keys_out(::open(keys.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  o.out = Stdio::from_fd(keys_out.get());
  o.err = Stdio::null();
  o.env = {{"DISPLAY", server->display()}};
  auto listener = spawn(o);
  ASSERT_TRUE(listener) << "xev did not start";
  // Listening once a key pressed on that display itself shows in the log.
  ASSERT_TRUE(wait_until([&] {
    (void)std::system(("DISPLAY=" + server->display() + " xdotool key Shift_L").c_str());
    return file_text(keys).find("Shift_L)") != std::string::npos;
  })) << "xev never listened";
  std::string owner;
  EXPECT_TRUE(wait_until([&] { return (owner = keyboard_owner()) == "xfreerdp"; })) << owner;
  // Twice: the keyboard goes back and forth as often as one likes.
  for (const auto& [key, logged] : {std::pair{"q", "(keysym 0x71, q)"}, std::pair{"z", "(keysym 0x7a, z)"}}) {
    SCOPED_TRACE(key);
    // The session's bar, above the remote desktop (the tree would show the entry's page instead).
    x("xdotool mousemove " + std::to_string(remote.cx()) + " " + std::to_string(remote.y - 20) + " click 1");
    EXPECT_TRUE(wait_until([&] { return (owner = keyboard_owner()) == "calvanesse"; })) << owner;
    x("xdotool key w");
    x("xdotool mousemove " + std::to_string(remote.cx()) + " " + std::to_string(remote.cy()) + " click 1");
    EXPECT_TRUE(wait_until([&] { return (owner = keyboard_owner()) == "xfreerdp"; })) << owner;
    x(std::string("xdotool key ") + key);
    EXPECT_TRUE(wait_until([&] { return file_text(keys).find(logged) != std::string::npos; })) << file_text(keys);
    EXPECT_EQ(file_text(keys).find(", w)"), std::string::npos) << "a key typed into the program reached the remote";
  }
  listener->kill(SIGTERM);
  (void)listener->wait();
}

}  // namespace
