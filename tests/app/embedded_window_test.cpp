// A web entry in the real program under a private Xvfb: a person double-clicks it in the tree,
// Chromium's page (served on 127.0.0.1) shows inside the tab, "Fenêtre séparée" moves the
// browser's window onto the desktop, "Remettre dans l'onglet" brings it back, the keyboard goes
// back and forth between the program and the page with a click on either, and quitting the
// program removes the browser's profile. Screenshots are kept in the build folder
// (embedded_window*.png).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "base/spawn.hpp"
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

namespace fs = std::filesystem;

constexpr Rgb kPage{0xd0, 0x40, 0xa0};
constexpr Rgb kAccent{0x2f, 0x80, 0xed};

struct EmbeddedWindow : ProgramWindow {
  std::optional<Child> server;
  std::string saved_path;
  void SetUp() override {
    start_display("embedwin");
    if (IsSkipped()) return;
    if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    // Chromium refuses to run as root without --no-sandbox, and the network is closed.
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "chromium") << "#!/bin/sh\nexec /usr/bin/chromium --no-sandbox --disable-gpu "
                                               "--disable-background-networking --disable-component-update --test-type \"$@\"\n";
    ::chmod((dir / "bin" / "chromium").c_str(), 0755);
    saved_path = std::getenv("PATH");
    ::setenv("PATH", ((dir / "bin").string() + ":" + saved_path).c_str(), 1);
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    fs::create_directories(dir / "www");
    std::ofstream(dir / "www" / "index.html") << "<!doctype html><body style='margin:0;background:#d040a0;height:100vh'>";
    SpawnOptions so;
    so.argv = {"python3", "-c",
               "import http.server,functools,sys\n"
               "h=functools.partial(http.server.SimpleHTTPRequestHandler,directory=sys.argv[1])\n"
               "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),h)\n"
               "print(s.server_address[1],flush=True)\n"
               "s.serve_forever()\n",
               (dir / "www").string()};
    so.in = Stdio::null();
    so.out = Stdio::pipe();
    so.err = Stdio::null();
    auto started = spawn(so);
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    char c;
    while (::read(server->stdout_pipe().get(), &c, 1) == 1 && c != '\n') port.push_back(c);
    ASSERT_FALSE(port.empty());
  }
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("embedded_window_failed.png");
    ProgramWindow::TearDown();
    if (server) {
      server->kill(SIGTERM);
      (void)server->wait();
    }
    if (!saved_path.empty()) ::setenv("PATH", saved_path.c_str(), 1);
    ::unsetenv("TMPDIR");
  }
  void pointer(int sx, int sy, const std::string& then = "") {
    x("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " " + then);
  }
  // Whether the window's parent is the root window (it stands on the desktop).
  bool parent_is_root(const std::string& id) {
    const std::string tree = x("xwininfo -tree -id " + id);
    const std::size_t at = tree.find("Parent window id: ");
    if (at == std::string::npos) return false;
    const std::string line = tree.substr(at, tree.find('\n', at) - at);
    return line.find("(the root window)") != std::string::npos;
  }
  std::string port;
};

TEST_F(EmbeddedWindow, AWebPageShowsInItsTabLeavesItAndComesBack) {
  Data d;
  Entry e;
  e.id = 1;
  e.kind = EntryKind::Web;
  e.name = "Page locale";
  e.url = "http://127.0.0.1:" + port + "/";
  d.entries.push_back(e);
  d.next_id = 2;
  write_data(d);
  start_app();
  const Window w = focus_window();

  const Rgba icon = kind_icon_style(static_cast<std::uint8_t>(EntryKind::Web))->color;
  const Rect nav{w.r.x, w.r.y + 130, w.r.w / 4, w.r.h - 180};
  Rect row;
  ASSERT_TRUE(wait_until([&] {
    row = colour_box(grab(), nav, Rgb{icon.r, icon.g, icon.b});
    return !row.empty();
  })) << "no web icon in the tree";
  pointer(row.cx() + 40, row.cy(), "click --repeat 2 --delay 80 1");

  // The page inside the program's window, right of the tree.
  Rect page;
  shoot_when(
      [&](const Screenshot& s) {
        page = colour_box(s, w.r, kPage, 1);
        return page.w > 300 && page.h > 200;
      },
      "the page in its tab", "embedded_window.png");
  EXPECT_GT(page.x, w.r.x + 300) << "right of the tree";
  EXPECT_LE(page.right(), w.r.x + w.r.w);
  // The browser's shown window (Chromium keeps hidden ones of the same class).
  std::string browser_id;
  int top = 0;
  for (std::string rest = x("xdotool search --onlyvisible --class zvweb"); !rest.empty();) {
    const std::string id = rest.substr(0, rest.find('\n'));
    rest = rest.find('\n') == std::string::npos ? "" : rest.substr(rest.find('\n') + 1);
    const std::string info = x("xwininfo -id " + id);
    int w_px = 0;
    if (const std::size_t at = info.find("Width: "); at != std::string::npos) std::sscanf(info.c_str() + at, "Width: %d", &w_px);
    if (info.find("IsViewable") == std::string::npos || w_px < 300 || parent_is_root(id)) continue;
    browser_id = id;
    if (const std::size_t at = info.find("Absolute upper-left Y: "); at != std::string::npos)
      std::sscanf(info.c_str() + at, "Absolute upper-left Y: %d", &top);
    break;
  }
  ASSERT_FALSE(browser_id.empty()) << "no browser window inside the program's window";

  // "Fenêtre séparée" in the session bar (40 points above the browser's window): the seventh
  // button from the right for an entry without password.
  pointer(page.right() - 14 - 6 * 32 - 15, top - 20, "click 1");
  shoot_when([&](const Screenshot& s) { return !colour_box(s, Rect{page.x, page.y, page.w, page.h}, kAccent, 20).empty(); },
             "the placeholder in the tab", "embedded_window_detached.png");
  EXPECT_TRUE(wait_until([&] {
    return parent_is_root(browser_id) && x("xwininfo -id " + browser_id).find("IsViewable") != std::string::npos;
  })) << "the browser's window on the desktop";

  // "Remettre dans l'onglet": the lowest accent-coloured shape of the placeholder.
  const Rect accent = colour_box(grab(), Rect{page.x, page.y, page.w, page.h}, kAccent, 20);
  pointer(accent.cx(), accent.bottom() - 8, "click 1");
  shoot_when(
      [&](const Screenshot& s) {
        const Rect back = colour_box(s, w.r, kPage, 1);
        return back.w > 300 && back.h > 200 && back.x > w.r.x + 300;
      },
      "the page back in its tab", "embedded_window_back.png");
  EXPECT_FALSE(parent_is_root(browser_id));

  // The keyboard: the browser has it once back; a press on the session's bar takes it away, a
  // press on the page (which the browser's window keeps to itself) hands it over again.
  std::string owner;
  EXPECT_TRUE(wait_until([&] { return (owner = keyboard_owner()) == "chromium"; })) << owner;
  pointer(page.cx(), top - 20, "click 1");
  EXPECT_TRUE(wait_until([&] { return (owner = keyboard_owner()) == "calvanesse"; })) << owner;
  pointer(page.cx(), page.cy(), "click 1");
  EXPECT_TRUE(wait_until([&] { return (owner = keyboard_owner()) == "chromium"; })) << owner;

  // Quitting removes the browser's profile before the program ends.
  EXPECT_EQ(stop_app(), 0);
  bool profile_left = false;
  if (fs::exists(dir / "tmp"))
    for (const auto& entry : fs::recursive_directory_iterator(dir / "tmp"))
      if (entry.path().filename().string().starts_with("web-")) profile_left = true;
  EXPECT_FALSE(profile_left);
}

}  // namespace
