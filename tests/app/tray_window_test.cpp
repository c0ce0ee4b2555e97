// The tray icon and its popup menu in the real program under a private Xvfb with openbox and
// a real tray host (trayer): the icon docks into the host, a left click withdraws the window
// and a second brings it back, a right click opens the popup (kept as a screenshot), the
// arrow keys wrap and Return opens a favourite as a session, the grabs are released after; the
// close button hides into the tray, where a terminal session keeps being read; the host killed
// gives the window back and the icon docks into the next host; "Quitter" from the menu ends
// the program and saves. A host started after the program gets the icon too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "store/store.hpp"
#include "support/program_window.hpp"
#include "support/xvfb.hpp"
#include "support/screenshot.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::each_pixel;
using calv::testing::near_colour;
using calv::testing::ProgramWindow;
using calv::testing::Rect;
using calv::testing::Rgb;
using calv::testing::Screenshot;
using calv::testing::shell_entry;
using calv::testing::wait_for;
using calv::testing::wait_until;

namespace {

constexpr Rgb kPopupBackground{0x23, 0x26, 0x2e};
constexpr Rgb kHighlight{0x2f, 0x6f, 0xdb};

std::string fmt_hex(xcb_window_t w) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", w);
  return b;
}

// A helper program on the test's display, stopped with SIGTERM.
struct Helper {
  pid_t pid = -1;
  void start(const std::string& display, std::vector<std::string> argv) {
    pid = ::fork();
    if (pid == 0) {
      ::setenv("DISPLAY", display.c_str(), 1);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  void stop(int sig = SIGTERM) {
    if (pid <= 0) return;
    ::kill(pid, sig);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Helper() { stop(SIGKILL); }
};

struct TrayWindow : ProgramWindow {
  Helper wm, tray;
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;

  void SetUp() override {
    if (!calv::testing::have_program("trayer") || !calv::testing::have_program("openbox"))
      GTEST_SKIP() << "trayer or openbox missing";
    start_display("traywin");
    if (IsSkipped()) return;
    c = xcb_connect(xvfb->display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    wm.start(xvfb->display(), {"openbox", "--sm-disable"});
    ASSERT_TRUE(wait_for([&] { return owner("WM_S0") != 0; }, "openbox running"));
  }
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("tray_failed.png");
    ProgramWindow::TearDown();
    tray.stop();
    wm.stop();
    if (c) xcb_disconnect(c);
  }

  xcb_atom_t atom(const std::string& name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  }
  xcb_window_t owner(const std::string& selection) {
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(selection)), nullptr);
    xcb_window_t w = r ? r->owner : 0;
    free(r);
    return w;
  }
  void start_tray() {
    tray.start(xvfb->display(), {"trayer", "--edge", "bottom", "--widthtype", "request", "--height", "32",
                                 "--SetDockType", "true", "--transparent", "false", "--tint", "0x404040"});
    ASSERT_TRUE(wait_for([&] { return owner("_NET_SYSTEM_TRAY_S0") != 0; }, "trayer holding the tray"));
  }

  static xcb_window_t id_of(const std::string& text) { return static_cast<xcb_window_t>(std::strtoul(text.c_str(), nullptr, 0)); }
  // The icon window: named like the main window, with _XEMBED_INFO.
  xcb_window_t icon() { return id_of(calv::testing::calvanesse_window(xvfb->display(), true)); }
  xcb_window_t parent(xcb_window_t w) {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    xcb_window_t p = r ? r->parent : 0;
    free(r);
    return p;
  }
  bool viewable(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    free(r);
    return v;
  }
  // The icon held by a host and shown.
  bool docked(xcb_window_t w) { return w != 0 && parent(w) != root && parent(w) != 0 && viewable(w); }
  // The icon's middle in root coordinates.
  std::pair<int, int> middle(xcb_window_t w) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    std::pair<int, int> at{t ? t->dst_x + (g ? g->width / 2 : 0) : 0, t ? t->dst_y + (g ? g->height / 2 : 0) : 0};
    free(g);
    free(t);
    return at;
  }
  void click_icon(xcb_window_t w, int button) {
    auto [mx, my] = middle(w);
    x("xdotool mousemove " + std::to_string(mx) + " " + std::to_string(my) + " click " + std::to_string(button));
  }
  // The open popup: a mapped override-redirect child of the root at least 230 pixels wide.
  std::optional<Rect> popup() {
    std::optional<Rect> found;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return found;
    xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
      xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
      if (a && g && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE && g->width >= 230 &&
          g->border_width == 1)
        found = Rect{g->x + 1, g->y + 1, g->width, g->height};
      free(a);
      free(g);
    }
    free(tree);
    return found;
  }
  // Rows of the popup holding the highlight's long run.
  std::vector<int> highlight_rows(const Screenshot& s, const Rect& p) {
    std::vector<int> rows;
    for (int y = p.y; y < p.y + p.h; ++y) {
      int n = 0;
      each_pixel(s, Rect{p.x, y, p.w, 1}, [&](int, int, const std::uint8_t* px) { n += near_colour(px, kHighlight, 2); });
      if (n > p.w / 2) rows.push_back(y - p.y);
    }
    return rows;
  }
  // Waits until the highlight covers the item whose top is `top` (30 rows high, the
  // highlight from top + 2 to top + 28).
  bool highlight_at(const Rect& p, int top, const std::string& png) {
    Screenshot s = screen_until(
        [&](const Screenshot& shot) {
          std::vector<int> rows = highlight_rows(shot, p);
          return !rows.empty() && rows.front() == top + 2 && rows.back() == top + 27;
        },
        "the highlight at row " + std::to_string(top), png);
    std::vector<int> rows = highlight_rows(s, p);
    return !rows.empty() && rows.front() == top + 2;
  }
  // The program's resident memory in KiB.
  long rss_kib() {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
  }
  bool pointer_grab_free() {
    xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
        c, xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    free(r);
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    return ok;
  }
};

TEST_F(TrayWindow, DocksTogglesOpensItsMenuFollowsTheHostAndQuits) {
  Data d;
  Entry fav = shell_entry(1, "Terminal favori");
  fav.favorite = true;
  d.entries.push_back(fav);
  d.next_id = 2;
  d.settings.close_minimizes = true;
  d.settings.close_to_tray = true;
  write_data(d);
  start_tray();
  start_app();
  const xcb_window_t main = id_of(calv::testing::calvanesse_window(xvfb->display()));
  ASSERT_NE(main, 0u);

  // Docked: reparented into the host, its XEmbed info set, drawn.
  xcb_window_t ic = 0;
  ASSERT_TRUE(wait_for([&] { return docked(ic = icon()); }, "the icon docked into trayer"));
  // The logo drawn in the host: more than the grey background inside the icon.
  {
    auto [mx, my] = middle(ic);
    screen_until(
        [&](const Screenshot& s) {
          return calv::testing::count_near(s, Rect{mx - 12, my - 12, 24, 24}, Rgb{0x30, 0x30, 0x30}, 2) < 400;
        },
        "the logo in the tray", "tray_icon_failed.png");
    shoot("tray_docked.png");
  }
  EXPECT_NE(x("xwininfo -root -tree").find(fmt_hex(ic)), std::string::npos);
  EXPECT_NE(x("xprop -id " + std::to_string(ic) + " _XEMBED_INFO").find("_XEMBED_INFO(_XEMBED_INFO) = 0x0, 0x1"),
            std::string::npos)
      << x("xprop -id " + std::to_string(ic) + " _XEMBED_INFO");

  // Left clicks withdraw the window and bring it back.
  click_icon(ic, 1);
  ASSERT_TRUE(wait_for([&] { return !viewable(main); }, "the window withdrawn"));
  // Withdrawn for the window manager too: no longer in its normal state.
  EXPECT_TRUE(wait_for([&] { return x("xprop -id " + std::to_string(main) + " WM_STATE").find("Normal") == std::string::npos; },
                       "the window manager letting the window go"));
  click_icon(ic, 1);
  ASSERT_TRUE(wait_for([&] { return viewable(main); }, "the window back"));
  loop_round();

  // The popup: toggle (5), separator, "Favoris", the favourite (70), separator, search,
  // new entry, settings, separator, "Quitter" (last).
  click_icon(ic, 3);
  std::optional<Rect> p;
  ASSERT_TRUE(wait_for([&] { return (p = popup()).has_value(); }, "the popup open"));
  screen_until([&](const Screenshot& s) { return calv::testing::count_near(s, *p, kPopupBackground, 2) > p->w * p->h / 2; },
               "the popup drawn", "tray_popup_failed.png");
  const int quit_top = p->h - 5 - 30;
  x("xdotool key Down");
  ASSERT_TRUE(highlight_at(*p, 5, "tray_down_failed.png"));  // from nothing: the toggle
  x("xdotool key Up");
  ASSERT_TRUE(highlight_at(*p, quit_top, "tray_up_failed.png"));  // wraps to "Quitter"
  x("xdotool key Down");
  ASSERT_TRUE(highlight_at(*p, 5, "tray_wrap_failed.png"));  // and back round
  x("xdotool key Down");
  ASSERT_TRUE(highlight_at(*p, 70, "tray_favourite_failed.png"));
  shoot("tray_popup.png");
  x("xdotool key Return");
  ASSERT_TRUE(wait_for([&] { return !popup().has_value(); }, "the popup closed"));
  EXPECT_TRUE(wait_for([&] { return pointer_grab_free(); }, "the pointer grab released"));
  ASSERT_TRUE(wait_for([&] { return read_data().entries.at(0).last_opened.has_value(); }, "the favourite opened"));

  // Escape closes the popup and runs nothing; the grabs go with it.
  click_icon(ic, 3);
  ASSERT_TRUE(wait_for([&] { return popup().has_value(); }, "the popup open again"));
  x("xdotool key Escape");
  ASSERT_TRUE(wait_for([&] { return !popup().has_value(); }, "the popup closed by Escape"));
  EXPECT_TRUE(wait_for([&] { return pointer_grab_free(); }, "the pointer grab released after Escape"));
  EXPECT_TRUE(viewable(main));

  // The favourite's shell gets a script that waits for the window to be hidden, then writes
  // far more than a pseudo-terminal holds and a red band: it only ends when the program keeps
  // reading the terminal while the window is in the tray.
  const std::filesystem::path go = dir / "go", done = dir / "fini", script = dir / "remplir.sh";
  // `go` is a FIFO: the script's read blocks until the test writes it.
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  {
    std::ofstream out(script);
    out << "read ready < " << go.string() << "\n"
        << "head -c 2000000 /dev/zero | tr '\\0' x\n"
        << "printf '\\033[41m%60s\\033[0m\\n' ''\n"
        << "touch " << done.string() << "\n";
  }
  focus_window();
  x("xdotool type --delay 20 'sh " + script.string() + "'");
  x("xdotool key Return");

  // The close button hides into the tray; the program keeps running.
  x("wmctrl -c Calvanesse");
  ASSERT_TRUE(wait_for([&] { return !viewable(main); }, "the window hidden by its close button"));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);
  const long rss_before = rss_kib();
  std::ofstream(go.string()) << "1\n";
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(done); }, "the shell's output drained while hidden"));
  EXPECT_FALSE(viewable(main));
  EXPECT_LT(rss_kib() - rss_before, 100 * 1024) << "memory grew with the hidden terminal's output";

  // The host goes away: the hidden window comes back, with what the shell wrote meanwhile on
  // screen; the icon leaves the screen. The next host gets the icon again.
  tray.stop();
  ASSERT_TRUE(wait_for([&] { return viewable(main); }, "the window back when the host went away"));
  EXPECT_FALSE(viewable(ic));
  const Rect win = window().r;
  shoot_when(
      [&](const Screenshot& shot) {
        int red = 0;
        each_pixel(shot, win, [&](int, int, const std::uint8_t* p) { red += p[0] > 140 && p[1] < 90 && p[2] < 90; });
        return red > 1000;
      },
      "the red band written while hidden", "tray_back.png");
  start_tray();
  ASSERT_TRUE(wait_for([&] { return docked(icon()); }, "the icon docked into the new host"));
  ic = icon();

  // Hidden again, then "Quitter" from the menu (Up from nothing) ends the program, which saves.
  click_icon(ic, 1);
  ASSERT_TRUE(wait_for([&] { return !viewable(main); }, "the window withdrawn again"));
  click_icon(ic, 3);
  ASSERT_TRUE(wait_for([&] { return (p = popup()).has_value(); }, "the popup open for quitting"));
  x("xdotool key Up");
  ASSERT_TRUE(highlight_at(*p, p->h - 35, "tray_quit_failed.png"));
  x("xdotool key Return");
  int status = -1;
  ASSERT_TRUE(wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, "the program ended by Quitter"));
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(read_data().entries.at(0).last_opened.has_value());
  EXPECT_TRUE(pointer_grab_free());
}

}  // namespace

namespace {

TEST_F(TrayWindow, ATrayHostStartedLaterGetsTheIcon) {
  Data d;
  d.settings.close_minimizes = true;
  d.settings.close_to_tray = true;
  write_data(d);
  start_app();
  const xcb_window_t main = id_of(calv::testing::calvanesse_window(xvfb->display()));
  ASSERT_NE(main, 0u);
  // No host yet: the icon exists but nothing shows it.
  ASSERT_TRUE(wait_for([&] { return icon() != 0; }, "the icon window created"));
  EXPECT_FALSE(viewable(icon()));
  EXPECT_EQ(parent(icon()), root);
  start_tray();
  xcb_window_t ic = 0;
  ASSERT_TRUE(wait_for([&] { return docked(ic = icon()); }, "the icon docked into the late host"));
  click_icon(ic, 1);
  ASSERT_TRUE(wait_for([&] { return !viewable(main); }, "the window withdrawn from the late host's icon"));
  click_icon(ic, 1);
  ASSERT_TRUE(wait_for([&] { return viewable(main); }, "the window back"));
}

}  // namespace
