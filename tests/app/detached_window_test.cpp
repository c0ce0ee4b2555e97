// Sessions in windows of their own in the real program under a private Xvfb (no window
// manager): "Fenêtre séparée" opens a second top-level window with the session's title and
// size, text typed into it with xdotool reaches the local shell, closing it (WM_DELETE_WINDOW,
// as a window manager's close button sends) puts the session back into its tab, and closing
// the tab takes the window away. An RDP session against freerdp-shadow-cli keeps FreeRDP's
// window inside our container, which moves into the separate window and back, takes the
// keyboard when clicked there, and is taken off the screen while its tab is dragged (the drop
// places lie under it) until the drop.
// Screenshots are kept in the build folder (detached_window*.png).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/program_window.hpp"
#include "support/python_control.hpp"
#include "support/rdp_shadow.hpp"
#include "support/screen_pixels.hpp"

namespace calv::testing {
namespace {

using Json = nlohmann::json;

struct DetachedWindow : ProgramWindow {
  Json ask1(const std::string& cmd, const Json& args = nullptr) { return PythonControl(dir).ask1(cmd, args); }
  bool click(const std::string& label, bool twice = false) {
    Json args{{"label", label}};
    if (twice) args["double"] = true;
    return wait_until([&] { return ask1("click_element", args)["ok"] == true; });
  }
  bool listed(const std::string& label) {
    const Json r = ask1("app_ui_elements");
    for (const Json& e : r["result"]["elements"])
      if (e.value("label", "") == label) return true;
    return false;
  }
  // The line of `xwininfo -root -tree` that names a window titled `title`; empty when none.
  std::string tree_line(const std::string& title) {
    std::istringstream tree(x("xwininfo -root -tree"));
    for (std::string line; std::getline(tree, line);)
      if (line.find("\"" + title + "\"") != std::string::npos) return line;
    return {};
  }
  static std::string id_of(const std::string& line) {
    const std::size_t at = line.find("0x");
    return at == std::string::npos ? std::string() : line.substr(at, line.find(' ', at) - at);
  }
  // The direct children of a window.
  std::vector<std::string> children(const std::string& id) {
    std::vector<std::string> out;
    std::istringstream tree(x("xwininfo -children -id " + id));
    bool listing = false;
    for (std::string line; std::getline(tree, line);) {
      if (line.find("child") != std::string::npos && line.find(':') != std::string::npos) {
        listing = true;
        continue;
      }
      if (listing && line.find("0x") != std::string::npos) out.push_back(id_of(line));
    }
    return out;
  }
  // A real RDP server (freerdp-shadow-cli sharing an 800 × 600 desktop of one colour) on
  // its own display, the program started with one entry for it, "Bureau partagé", and that
  // entry opened. Skips when a tool is missing.
  std::string server_dir;
  std::unique_ptr<RdpShadow> server;
  void open_shared_desktop(const std::string& tag) {
    start_display(tag);
    if (IsSkipped()) return;
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
    if (!have_tool("xfreerdp")) GTEST_SKIP() << "xfreerdp is not installed";
    std::string tmpl = "/tmp/calv-" + tag + "-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    server_dir = tmpl;
    server = std::make_unique<RdpShadow>(server_dir, "800x600x24", "#30a050");
    if (server->missing()) GTEST_SKIP() << server->missing() << " is not installed";
    ASSERT_TRUE(server->ready()) << "freerdp-shadow-cli did not start";
    Data d;
    d.entries.push_back(server->entry(1, "Bureau partagé"));
    d.next_id = 2;
    d.settings.rdp_cert_warning = false;
    start_with(d);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(click("Bureau partagé", true));
  }
  void TearDown() override {
    ProgramWindow::TearDown();
    server.reset();
    if (!server_dir.empty()) std::filesystem::remove_all(server_dir);
  }
  void start_with(Data d) {
    d.settings.ai_enabled = true;           // the test finds the session's buttons through it
    d.settings.ai_confirm_clients = false;
    write_data(d);
    start_app();
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(PythonControl(dir).discovery()); }, "the discovery file"));
  }
};

TEST_F(DetachedWindow, ALocalShellLeavesForItsOwnWindowTakesTypingAndComesBack) {
  start_display("detwin");
  if (IsSkipped()) return;
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  Data d;
  d.entries.push_back(shell_entry(1, "Shell local"));
  d.next_id = 2;
  start_with(d);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(click("Shell local", true));
  ASSERT_TRUE(click("Fenêtre séparée"));

  // A second top-level window, "{name} — {target}", 960 × 600.
  const std::string title = "Shell local — /bin/sh";
  std::string line;
  ASSERT_TRUE(wait_until([&] { return !(line = tree_line(title)).empty(); })) << x("xwininfo -root -tree");
  EXPECT_NE(line.find("960x600"), std::string::npos) << line;
  const std::string own = id_of(line);
  EXPECT_NE(own, window().id);
  EXPECT_NE(x("xwininfo -id " + own).find("IsViewable"), std::string::npos);
  ASSERT_TRUE(wait_until([&] { return listed("Remettre dans l'onglet"); })) << "the placeholder in the tab";

  // Typed into the separate window, the shell runs it.
  // xdotool names windows in decimal.
  const Window apart{std::to_string(std::stoul(own, nullptr, 16)), {}};
  ASSERT_TRUE(keyboard_on(apart));
  x("xdotool mousemove --window " + own + " 480 300");
  const std::filesystem::path proof = dir / "preuve.txt";
  ASSERT_TRUE(wait_until([&] {
    if (std::filesystem::exists(proof) && std::filesystem::file_size(proof) > 0) return true;
    x("xdotool type --delay 20 'echo apart-$((6*7)) > " + proof.string() + "'");
    x("xdotool key Return");
    return wait_until([&] { return std::filesystem::exists(proof) && std::filesystem::file_size(proof) > 0; },
                      std::chrono::seconds(10));
  }));
  EXPECT_EQ(run_capture("cat " + proof.string()), "apart-42\n");
  // The screen with both windows (the separate one in front, no window manager).
  const Screenshot both = settled();
  EXPECT_TRUE(write_png(both, std::string(CALV_BUILD_DIR) + "/detached_window.png"));

  // Closed by its close button: back in its tab, the window gone, the shell still there.
  ASSERT_TRUE(ask_window_to_close(xvfb->display(), own));
  EXPECT_TRUE(wait_until([&] { return tree_line(title).empty(); }))
      << "the separate window closes: " << own << "\n" << x("xwininfo -root -tree");
  EXPECT_TRUE(wait_until([&] { return listed("Fenêtre séparée") && !listed("Remettre dans l'onglet"); }));
  EXPECT_TRUE(listed("Fermer la session"));

  // Apart again, then its tab is closed: the window goes with it.
  ASSERT_TRUE(click("Fenêtre séparée"));
  ASSERT_TRUE(wait_until([&] { return !tree_line(title).empty(); }));
  ASSERT_TRUE(click("Fermer la session"));
  EXPECT_TRUE(wait_until([&] { return tree_line(title).empty(); })) << "the window leaves with its session";
  EXPECT_TRUE(loop_round());
}

// The shared desktop's colour, which no part of the program's own screen uses.
constexpr Rgb kRemote{0x30, 0xa0, 0x50};

TEST_F(DetachedWindow, AnRdpSessionTakesFreeRdpsWindowAlongAndBack) {
  open_shared_desktop("detrdp");
  if (IsSkipped() || HasFatalFailure()) return;
  const Window w = window();
  // The shared desktop in the tab: FreeRDP's window inside our container in the main window.
  shoot_when([&](const Screenshot& s) { return colour_box(s, w.r, kRemote, 12).w >= 400; }, "the remote desktop in its tab",
             "detached_window_rdp_tab.png");
  std::string container, freerdp;
  ASSERT_TRUE(wait_until([&] {
    for (const std::string& c : children(w.id)) {
      const std::vector<std::string> inside = children(c);
      if (inside.size() == 1) {
        container = c;
        freerdp = inside[0];
        return true;
      }
    }
    return false;
  })) << x("xwininfo -tree -id " + w.id);
  ASSERT_TRUE(wait_until([&] { return listed("Fenêtre séparée"); }));
  ASSERT_TRUE(click("Fenêtre séparée"));

  // The separate window holds the container, FreeRDP's window still inside it, and shows the
  // shared desktop.
  const std::string title = "Bureau partagé — 127.0.0.1:" + std::to_string(server->port());
  std::string line;
  ASSERT_TRUE(wait_until([&] { return !(line = tree_line(title)).empty(); })) << x("xwininfo -root -tree");
  EXPECT_NE(line.find("960x600"), std::string::npos) << line;
  const std::string own = id_of(line);
  EXPECT_TRUE(wait_until([&] {
    const std::vector<std::string> in_own = children(own);
    return std::find(in_own.begin(), in_own.end(), container) != in_own.end() &&
           children(container) == std::vector<std::string>{freerdp};
  })) << x("xwininfo -tree -id " + own);
  Rect apart;
  std::istringstream info(x("xwininfo -id " + own));
  for (std::string l; std::getline(info, l);) {
    if (l.find("Absolute upper-left X:") != std::string::npos) apart.x = std::stoi(l.substr(l.find(':') + 1));
    if (l.find("Absolute upper-left Y:") != std::string::npos) apart.y = std::stoi(l.substr(l.find(':') + 1));
  }
  apart.w = 960;
  apart.h = 600;
  shoot_when([&](const Screenshot& s) { return colour_box(s, apart, kRemote, 12).w >= 400; },
             "the remote desktop in the separate window", "detached_window_rdp.png");

  // The keyboard there: a press on the main window takes it from FreeRDP, a press on the
  // remote desktop in the separate window (which FreeRDP's window keeps to itself) hands it
  // back. The main window's status bar lies clear of the separate window.
  std::string owner;
  EXPECT_TRUE(wait_until([&] { return (owner = keyboard_owner()) == "xfreerdp"; })) << owner;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    x("xdotool mousemove " + std::to_string(w.r.right() - 60) + " " + std::to_string(w.r.bottom() - 8) + " click 1");
    EXPECT_TRUE(wait_until([&] { return (owner = keyboard_owner()) == "calvanesse"; })) << owner;
    x("xdotool mousemove " + std::to_string(apart.cx()) + " " + std::to_string(apart.cy()) + " click 1");
    EXPECT_TRUE(wait_until([&] { return (owner = keyboard_owner()) == "xfreerdp"; })) << owner;
  }

  // Closed: the container, FreeRDP's window inside, is back in the main window.
  ASSERT_TRUE(ask_window_to_close(xvfb->display(), own));
  EXPECT_TRUE(wait_until([&] { return tree_line(title).empty(); }));
  EXPECT_TRUE(wait_until([&] {
    const std::vector<std::string> in_main = children(w.id);
    return std::find(in_main.begin(), in_main.end(), container) != in_main.end() &&
           children(container) == std::vector<std::string>{freerdp};
  })) << x("xwininfo -tree -id " + w.id);
  shoot_when([&](const Screenshot& s) { return colour_box(s, w.r, kRemote, 12).w >= 400; },
             "the remote desktop back in its tab", "detached_window_rdp_back.png");
}

// FreeRDP's window is an X11 window over ours: while a session tab is dragged it would cover
// the drop places, so its container is unmapped from the first frame of the drag to the drop.
TEST_F(DetachedWindow, AnRdpWindowLeavesTheScreenWhileItsTabIsDragged) {
  open_shared_desktop("dragrdp");
  if (IsSkipped() || HasFatalFailure()) return;
  const Window w = window();
  shoot_when([&](const Screenshot& s) { return colour_box(s, w.r, kRemote, 12).w >= 400; }, "the remote desktop in its tab",
             "detached_window_drag_before.png");
  std::string container;
  ASSERT_TRUE(wait_until([&] {
    for (const std::string& c : children(w.id))
      if (children(c).size() == 1) container = c;
    return !container.empty();
  })) << x("xwininfo -tree -id " + w.id);
  const auto map_state = [&] {
    const std::string info = x("xwininfo -id " + container);
    const std::size_t at = info.find("Map State: ");
    return at == std::string::npos ? std::string() : info.substr(at + 11, info.find('\n', at) - at - 11);
  };
  EXPECT_EQ(map_state(), "IsViewable");

  // The session's tab, where the program lists it.
  Json tab;
  ASSERT_TRUE(wait_until([&] {
    const Json listed = ask1("app_ui_elements", {{"contains", "Onglet Bureau partagé"}});
    for (const Json& el : listed["result"]["elements"]) tab = el;
    return !tab.is_null();
  }));
  const int tab_x = w.r.x + tab["center_x"].get<int>(), tab_y = w.r.y + tab["center_y"].get<int>();
  const auto pointer = [&](int sx, int sy, const std::string& then = "") {
    x("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " " + then);
  };

  // FreeRDP has the keyboard since its window showed: a click in the tree's empty part takes
  // it back first, as a person's hand would before picking up the tab.
  pointer(w.r.x + 150, w.r.bottom() - 150, "click 1");
  std::string owner;
  ASSERT_TRUE(wait_until([&] { return (owner = keyboard_owner()) == "calvanesse"; })) << owner;
  // Picked up and carried over the remote desktop as a hand does it, in steps the program
  // reads one after the other: the container leaves the screen and the drop places show
  // where the desktop was.
  pointer(tab_x, tab_y, "mousedown 1");
  ASSERT_TRUE(loop_round());
  const int to_x = w.r.x + w.r.w / 2, to_y = w.r.y + w.r.h / 2;
  for (int i = 1; i <= 6; ++i) {
    pointer(tab_x + (to_x - tab_x) * i / 6, tab_y + (to_y - tab_y) * i / 6);
    ASSERT_TRUE(loop_round());
  }
  std::string state;
  EXPECT_TRUE(wait_until([&] { return (state = map_state()) == "IsUnMapped"; })) << state;
  shoot_when([&](const Screenshot& s) { return colour_box(s, w.r, kRemote, 12).empty(); },
             "the remote desktop hidden while its tab is dragged", "detached_window_drag.png");
  // Still held a moment later (the program drew more frames meanwhile): still hidden.
  EXPECT_TRUE(loop_round());
  EXPECT_EQ(map_state(), "IsUnMapped");

  // Dropped back on the tab bar: the desktop comes back.
  pointer(tab_x, tab_y, "mouseup 1");
  EXPECT_TRUE(wait_until([&] { return (state = map_state()) == "IsViewable"; })) << state;
  shoot_when([&](const Screenshot& s) { return colour_box(s, w.r, kRemote, 12).w >= 400; },
             "the remote desktop back after the drop", "detached_window_drag_after.png");
}

}  // namespace
}  // namespace calv::testing
