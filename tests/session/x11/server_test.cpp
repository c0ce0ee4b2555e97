// The window helpers against a private Xvfb, each case once without a window manager (the
// searches then walk the root's children) and once under openbox (they read its
// _NET_CLIENT_LIST, and it manages the top-level windows). Real programs (xterm, xmessage)
// where a program's own behaviour matters; windows of a second client ("the peer") where
// the test needs exact properties. Results are checked from outside with xwininfo where the
// helpers change the window tree.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <thread>

#include "base/signals.hpp"
#include "base/channel.hpp"
#include "session/x11/x11_display.hpp"
#include "session/x11/x11_press_watch.hpp"
#include "support/xvfb.hpp"
#include "x11_peer.hpp"

namespace fs = std::filesystem;
using namespace calv;
using namespace calv::testing;
using namespace std::chrono_literals;

namespace {

bool installed(const char* path) { return ::access(path, X_OK) == 0; }

// A private server, a peer client, optionally openbox, and the connection under test.
struct Desk {
  std::unique_ptr<TestXvfb> xvfb;
  std::unique_ptr<Peer> peer;
  std::unique_ptr<Program> wm;
  std::shared_ptr<X11Display> x;
  fs::path home;

  // Empty when it could be set up; otherwise why not.
  std::string start(bool with_wm, const std::string& screen = "1920x1080x24",
                    std::pair<std::string, std::string> server_option = {}) {
    ignore_sigpipe();
    xvfb = std::make_unique<TestXvfb>(screen, server_option);
    if (!xvfb->started()) return "Xvfb did not start";
    peer = std::make_unique<Peer>(xvfb->display());
    if (!peer->ok()) return "no peer connection";
    if (with_wm) {
      home = fs::temp_directory_path() / fmt::format("calv_x11_wm_{}_{}", ::getpid(), xvfb->display().substr(1));
      fs::create_directories(home);
      wm = std::make_unique<Program>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, xvfb->display(),
                                     std::vector<std::pair<std::string, std::optional<std::string>>>{
                                         {"HOME", home.string()},
                                         {"XDG_CONFIG_HOME", (home / "config").string()},
                                         {"XDG_CACHE_HOME", (home / "cache").string()}});
      if (!wait_until([&] { return peer->window_manager_running(); })) return "openbox did not start";
      // Openbox announces itself before it manages new windows: ready once it has taken one
      // (a window mapped during its start may stay unmapped for good, so after a while a new
      // one is tried).
      bool ready = wait_until(
          [&] {
            XWindow w = peer->create({.width = 10, .height = 10});
            bool managed = wait_until([&] { return peer->managed(w) && peer->viewable(w); }, 3s);
            peer->destroy(w);
            return managed;
          },
          2 * kHangLimit);
      if (!ready) return "openbox does not manage windows";
    }
    x = X11Display::open(xvfb->display());
    if (!x->present()) return "the helpers' connection did not open";
    return {};
  }

  ~Desk() {
    x.reset();
    wm.reset();
    peer.reset();
    xvfb.reset();
    if (!home.empty()) fs::remove_all(home);
  }

  std::string tool(const std::string& command) {
    return run_capture("DISPLAY=" + xvfb->display() + " " + command + " 2>&1");
  }
  std::string xwininfo(XWindow w) { return tool(fmt::format("xwininfo -id {:#x}", w)); }
  void xdotool(const std::string& args) { tool("xdotool " + args); }

  // Returns once the window manager, if any, has handled every event the server sent it
  // before: it handles them in order, and has now taken a window mapped after them. What it
  // would have done about an earlier window it has done (or at least asked the server for).
  bool window_manager_caught_up() {
    if (!wm) return true;
    XWindow w = peer->create({.width = 10, .height = 10});
    const bool taken = wait_until([&] { return peer->managed(w) && peer->viewable(w); });
    peer->destroy(w);
    return taken;
  }

  // A program's top-level window, found through the helper under test.
  // With a window manager, once it lists the window among its clients: a manager still busy
  // with the program's map request would otherwise reparent the window after the test moved it.
  std::optional<XWindow> window_of(const Program& p, std::optional<std::string_view> cls = std::nullopt) {
    std::optional<XWindow> w;
    const std::uint32_t pid = p.pid();
    wait_until([&] { return (w = x->windows_of_pid(std::span(&pid, 1), cls)).has_value(); });
    if (w && wm) wait_until([&] { return peer->managed(*w) && peer->viewable(*w); });
    return w;
  }
};

// The number after "<field>:" in xwininfo's output; nullopt when absent.
std::optional<long> info_number(const std::string& info, const std::string& field) {
  auto at = info.find(field + ":");
  if (at == std::string::npos) return std::nullopt;
  return std::strtol(info.c_str() + at + field.size() + 1, nullptr, 10);
}
bool has(const std::string& info, const std::string& text) { return info.find(text) != std::string::npos; }

class X11Server : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!installed("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    if (GetParam() && !installed("/usr/bin/openbox")) GTEST_SKIP() << "openbox is not installed";
    std::string why = desk.start(GetParam());
    ASSERT_TRUE(why.empty()) << why;
  }
  bool with_wm() const { return GetParam(); }
  Desk desk;
};

std::string wm_name(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Openbox" : "NoWindowManager"; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(WindowManager, X11Server, ::testing::Bool(), wm_name);

TEST_P(X11Server, ContainerEmbedPlaceResize) {
  if (!installed("/usr/bin/xterm")) GTEST_SKIP() << "xterm is not installed";
  Peer& peer = *desk.peer;
  X11Display& x = *desk.x;
  XWindow main = peer.create({.x = 40, .y = 30, .width = 800, .height = 600, .background = 0x202020,
                              .net_wm_name = "Calvanesse"});
  ASSERT_TRUE(peer.wait_viewable(main));

  // A container: a 1×1 unmapped child of the main window until it is placed.
  auto container = x.create_child_window(main);
  ASSERT_TRUE(container);
  std::string info = desk.xwininfo(*container);
  EXPECT_EQ(peer.parent(*container), main);
  EXPECT_TRUE(has(info, "IsUnMapped")) << info;
  EXPECT_EQ(info_number(info, "Width"), 1) << info;
  EXPECT_EQ(info_number(info, "Height"), 1) << info;

  x.place_window(*container, 10, 20, 300, 200, true);
  info = desk.xwininfo(*container);
  EXPECT_TRUE(has(info, "IsViewable")) << info;
  EXPECT_EQ(info_number(info, "Relative upper-left X"), 10) << info;
  EXPECT_EQ(info_number(info, "Relative upper-left Y"), 20) << info;
  EXPECT_EQ(info_number(info, "Width"), 300) << info;
  EXPECT_EQ(info_number(info, "Height"), 200) << info;
  EXPECT_EQ(x.window_size(*container), (XWindowSize{300, 200}));
  EXPECT_EQ(x.children(main), std::vector<XWindow>{*container});

  // A real program's window pulled into the container.
  Program xterm({"xterm", "-geometry", "60x20+500+400", "-e", "sleep", "600"}, desk.xvfb->display());
  auto term = desk.window_of(xterm);
  ASSERT_TRUE(term) << "xterm's window not found";
  x.embed_window(*term, *container);
  auto settled_in = [&](XWindow parent) {
    return wait_until([&] { return peer.parent(*term) == parent && peer.viewable(*term); });
  };
  ASSERT_TRUE(settled_in(*container)) << desk.xwininfo(*term);
  // The window manager lets the window go (it managed it until now), and has then handled
  // all it was sent: one that wanted the window back has acted.
  ASSERT_TRUE(wait_until([&] { return !peer.managed(*term); })) << "the window manager kept the window";
  ASSERT_TRUE(desk.window_manager_caught_up());
  ASSERT_TRUE(settled_in(*container)) << desk.xwininfo(*term);
  EXPECT_EQ(peer.parent(*term), *container);
  info = desk.xwininfo(*term);
  EXPECT_TRUE(has(info, "IsViewable")) << info;
  EXPECT_TRUE(has(info, "Override Redirect State: yes")) << info;
  EXPECT_EQ(info_number(info, "Relative upper-left X"), 0) << info;
  EXPECT_EQ(info_number(info, "Relative upper-left Y"), 0) << info;
  EXPECT_EQ(x.children(*container), std::vector<XWindow>{*term});

  // Sizes below 1 become 1, and resizing moves to (0, 0).
  x.place_window(*term, 7, 9, 100, 100, true);
  x.resize_window(*term, 0, -5);
  info = desk.xwininfo(*term);
  EXPECT_EQ(info_number(info, "Width"), 1) << info;
  EXPECT_EQ(info_number(info, "Height"), 1) << info;
  EXPECT_EQ(info_number(info, "Relative upper-left X"), 0) << info;
  x.resize_window(*term, 300, 200);
  info = desk.xwininfo(*term);
  EXPECT_EQ(info_number(info, "Width"), 300) << info;
  EXPECT_EQ(info_number(info, "Height"), 200) << info;

  // Hiding only unmaps, whatever the geometry given.
  x.place_window(*container, 99, 98, 5, 5, false);
  info = desk.xwininfo(*container);
  EXPECT_TRUE(has(info, "IsUnMapped")) << info;
  EXPECT_EQ(info_number(info, "Relative upper-left X"), 10) << info;
  EXPECT_EQ(info_number(info, "Width"), 300) << info;
  EXPECT_FALSE(x.is_viewable(*term));
  EXPECT_TRUE(x.window_exists(*term));

  // Detaching: back to the root, then handed to the window manager as an ordinary window.
  x.unmap_to_root(*term);
  // Our connection does not wait for the server: the peer's own question may come first.
  EXPECT_TRUE(wait_until([&] { return peer.parent(*term) == peer.root(); })) << "still under the container";
  EXPECT_FALSE(peer.viewable(*term));
  x.map_managed(*term);
  ASSERT_TRUE(peer.wait_viewable(*term));
  info = desk.xwininfo(*term);
  EXPECT_TRUE(has(info, "Override Redirect State: no")) << info;
  if (with_wm())
    EXPECT_TRUE(wait_until([&] { return peer.managed(*term); })) << "openbox did not take the window back";
  else
    EXPECT_EQ(peer.parent(*term), peer.root());

  // Embedding again after the detach.
  x.place_window(*container, 10, 20, 300, 200, true);
  x.embed_window(*term, *container);
  EXPECT_TRUE(settled_in(*container)) << desk.xwininfo(*term);

  x.destroy_window(*container);
  EXPECT_FALSE(x.window_exists(*container));
  EXPECT_TRUE(has(desk.xwininfo(*container), "No such window")) << desk.xwininfo(*container);
}

// Detached and embedded again, over and over: a window manager that was managing the window
// lets it go as it is embedded, and the window still ends up mapped in its container.
TEST_P(X11Server, EmbeddingHoldsAgainstTheWindowManager) {
  if (!installed("/usr/bin/xterm")) GTEST_SKIP() << "xterm is not installed";
  Peer& peer = *desk.peer;
  X11Display& x = *desk.x;
  XWindow main = peer.create({.width = 800, .height = 600});
  ASSERT_TRUE(peer.wait_viewable(main));
  auto container = x.create_child_window(main);
  ASSERT_TRUE(container);
  x.place_window(*container, 10, 20, 300, 200, true);
  Program xterm({"xterm", "-e", "sleep", "600"}, desk.xvfb->display());
  auto term = desk.window_of(xterm);
  ASSERT_TRUE(term) << "xterm's window not found";
  for (int round = 0; round < 10; ++round) {
    x.embed_window(*term, *container);
    ASSERT_TRUE(wait_until([&] { return peer.parent(*term) == *container && peer.viewable(*term); }))
        << "round " << round << "\n" << desk.xwininfo(*term);
    x.unmap_to_root(*term);
    x.map_managed(*term);
    // A reply on the helpers' connection: the server has carried out its requests before, so
    // what the peer reads next is not the state from before them.
    (void)x.focused_window();
    ASSERT_TRUE(wait_until([&] {
      return peer.parent(*term) != *container && peer.viewable(*term) && (!with_wm() || peer.managed(*term));
    })) << "round " << round << "\n" << desk.xwininfo(*term);
  }
  // Left out of the container on purpose, it stays out: its pump no longer repairs it (that
  // is decided as it is taken out), and the window manager keeps it.
  ASSERT_TRUE(desk.window_manager_caught_up());
  (void)x.focused_window();
  EXPECT_NE(peer.parent(*term), *container);
}

TEST_P(X11Server, SearchByProcessIdAndClass) {
  if (!installed("/usr/bin/xterm") || !installed("/usr/bin/xmessage")) GTEST_SKIP() << "xterm or xmessage missing";
  X11Display& x = *desk.x;
  // xterm sets _NET_WM_PID; xmessage does not, and is found through the X server's record
  // of its client's process.
  Program xterm({"xterm", "-name", "myinst", "-class", "MyClass", "-T", "Terminal", "-e", "sleep", "600"},
                desk.xvfb->display());
  Program xmessage({"xmessage", "-name", "msgi", "Bonjour"}, desk.xvfb->display());
  auto term = desk.window_of(xterm);
  auto msg = desk.window_of(xmessage);
  ASSERT_TRUE(term) << "xterm's window not found";
  ASSERT_TRUE(msg) << "xmessage's window not found";
  EXPECT_NE(*term, *msg);
  EXPECT_EQ(x.window_title(*term), "Terminal");
  EXPECT_EQ(x.property_u32s(*term, "_NET_WM_PID", 6 /* CARDINAL */), std::vector<std::uint32_t>{xterm.pid()});
  EXPECT_TRUE(x.property_u32s(*msg, "_NET_WM_PID", 6).empty());

  // A peer window whose _NET_WM_PID lists several processes counts for the first one only,
  // and one without _NET_WM_PID belongs to the peer's process (this one).
  XWindow listed = desk.peer->create({.width = 50, .height = 50, .net_wm_name = "listed", .pids = {4000001, 4000002}});
  XWindow plain = desk.peer->create({.width = 50, .height = 50, .wm_class = {{"plainInst", "PlainClass"}}});
  XWindow hidden = desk.peer->create({.width = 50, .height = 50, .pids = {4000003}, .map = false});
  ASSERT_TRUE(desk.peer->wait_viewable(listed) && desk.peer->wait_viewable(plain));
  // A window manager lists a client a little after mapping it; the search reads that list.
  if (with_wm()) {
    ASSERT_TRUE(wait_until([&] { return desk.peer->managed(listed) && desk.peer->managed(plain); }));
  }
  (void)hidden;

  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  struct Case {
    std::vector<std::uint32_t> pids;
    std::optional<std::string> cls;
    std::optional<XWindow> expected;
  };
  const Case cases[] = {
      {{xterm.pid()}, std::nullopt, term},
      {{12345678, xterm.pid()}, std::nullopt, term},
      {{xterm.pid()}, "MYINST", term},
      {{xterm.pid()}, "myclass", term},
      {{xterm.pid()}, "MyClass", term},
      {{xterm.pid()}, "xterm", std::nullopt},
      {{xterm.pid()}, "", std::nullopt},
      {{xmessage.pid()}, std::nullopt, msg},
      {{xmessage.pid()}, "xmessage", msg},
      {{xmessage.pid()}, "msgi", msg},
      {{xmessage.pid()}, "myclass", std::nullopt},
      {{4000001}, std::nullopt, listed},
      {{4000002}, std::nullopt, std::nullopt},
      {{4000003}, std::nullopt, std::nullopt},  // not mapped
      {{self}, "plainclass", plain},
      {{self}, "PLAININST", plain},
      {{12345678}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> cls;
    if (c.cls) cls = *c.cls;
    EXPECT_EQ(x.windows_of_pid(c.pids, cls), c.expected)
        << "pids " << (c.pids.empty() ? 0 : c.pids.back()) << " class " << c.cls.value_or("(none)");
  }
}

TEST_P(X11Server, SearchByTitle) {
  Peer& peer = *desk.peer;
  X11Display& x = *desk.x;
  XWindow spaced = peer.create({.width = 60, .height = 40, .net_wm_name = "  Bureau Distant — Serveur Été  "});
  XWindow legacy = peer.create({.width = 60, .height = 40, .wm_name = "Legacy Window"});
  XWindow rustdesk = peer.create({.width = 60, .height = 40, .net_wm_name = "123456789@poste - RustDesk"});
  XWindow both = peer.create({.width = 60, .height = 40, .net_wm_name = "Nouveau titre", .wm_name = "Ancien titre"});
  XWindow hidden = peer.create({.width = 60, .height = 40, .net_wm_name = "Cachée", .map = false});
  // With a window manager the search goes through its list of clients: each window in it.
  for (XWindow w : {spaced, legacy, rustdesk, both})
    ASSERT_TRUE(wait_until([&] { return peer.viewable(w) && (!with_wm() || peer.managed(w)); }));

  struct Case {
    const char* prefix;
    const char* suffix;
    std::optional<XWindow> expected;
  };
  const Case cases[] = {
      {"bureau distant", "serveur été", spaced},
      {"BUREAU DISTANT — SERVEUR ÉTÉ", "", spaced},
      {"legacy", "window", legacy},
      {"123456789 - ", "rustdesk", rustdesk},
      {"123456789@", "", rustdesk},
      {"987654321 - ", "rustdesk", std::nullopt},
      {"nouveau", "", both},
      {"ancien", "", std::nullopt},  // _NET_WM_NAME comes first
      {"cachée", "", std::nullopt},  // not mapped
      {"pas de fenêtre", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(x.find_window(c.prefix, c.suffix), c.expected) << c.prefix;

  EXPECT_EQ(x.window_title(spaced), "  Bureau Distant — Serveur Été  ");
  EXPECT_EQ(x.window_title(legacy), "Legacy Window");
  EXPECT_EQ(x.window_title(both), "Nouveau titre");
  EXPECT_EQ(x.window_title(hidden), "Cachée");
  EXPECT_EQ(x.window_title(0x7FFFFFF), "");

  auto net_wm_name = x.intern_atom("_NET_WM_NAME");
  auto utf8 = x.intern_atom("UTF8_STRING");
  ASSERT_TRUE(net_wm_name && utf8);
  EXPECT_EQ(x.utf8_property(both, *net_wm_name, *utf8), "Nouveau titre");
  EXPECT_EQ(x.utf8_property(both, 39 /* WM_NAME */, 31 /* STRING */), "Ancien titre");
  EXPECT_EQ(x.utf8_property(both, *net_wm_name, 31), std::nullopt);  // of another type
  EXPECT_EQ(x.utf8_property(legacy, *net_wm_name, *utf8), std::nullopt);
  EXPECT_TRUE(x.property_u32s(both, "WM_NAME", 31).empty());  // 8-bit values are no list
  EXPECT_EQ(x.intern_atom("WM_NAME"), 39u);
}

TEST_P(X11Server, CloseRequestEndsXmessage) {
  if (!installed("/usr/bin/xmessage")) GTEST_SKIP() << "xmessage is not installed";
  Program xmessage({"xmessage", "À fermer"}, desk.xvfb->display());
  auto w = desk.window_of(xmessage);
  ASSERT_TRUE(w);
  EXPECT_FALSE(xmessage.ended_within(200ms));
  desk.x->close_window(*w);
  EXPECT_TRUE(xmessage.ended_within(kHangLimit)) << "xmessage did not close on WM_DELETE_WINDOW";
}

namespace {

// Whether this process maps the memory it shares with the X server for pictures.
bool shares_picture_memory() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("memfd:calvanesse-capture") != std::string::npos) return true;
  return false;
}

// The exact pixels of a window, of a part of it, of a window inside it; nothing for an
// unmapped or unknown window. The part comes first: a larger picture then needs more of the
// memory shared with the server than the first one took.
void expect_exact_captures(Desk& desk) {
  Peer& peer = *desk.peer;
  X11Display& x = *desk.x;
  XWindow w = peer.create({.x = 30, .y = 40, .width = 64, .height = 48, .background = 0x3366CC});
  ASSERT_TRUE(peer.wait_viewable(w));
  peer.fill(w, 0xFF8000, 0, 0, 16, 8);

  // A part across the orange corner; its right and bottom edges beyond the window are clamped.
  auto part = x.capture_window(w, XArea{10, 4, 100, 30});
  ASSERT_TRUE(part);
  ASSERT_EQ(part->width, 54);
  ASSERT_EQ(part->height, 26);
  for (int y = 0; y < 26; ++y)
    for (int xx = 0; xx < 54; ++xx)
      ASSERT_EQ(part->rgba_at(xx, y), (xx + 10 < 16 && y + 4 < 8) ? 0xFF8000FFu : 0x3366CCFFu) << xx << "," << y;
  EXPECT_EQ(x.capture_window(w, XArea{64, 0, 80, 10}), std::nullopt) << "nothing of it inside the window";
  EXPECT_EQ(x.capture_window(w, XArea{5, 5, 5, 20}), std::nullopt) << "an empty part";

  // The memory of an earlier picture is filled, whatever it held.
  std::vector<std::uint8_t> used(64 * 48 * 4, 0xAB);
  auto img = x.capture_window(w, std::nullopt, std::move(used));
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 64);
  ASSERT_EQ(img->height, 48);
  int orange = 0, blue = 0;
  for (int y = 0; y < 48; ++y) {
    for (int xx = 0; xx < 64; ++xx) {
      std::uint32_t want = (xx < 16 && y < 8) ? 0xFF8000FFu : 0x3366CCFFu;
      ASSERT_EQ(img->rgba_at(xx, y), want) << xx << "," << y;
      (want == 0xFF8000FFu ? orange : blue)++;
    }
  }
  EXPECT_EQ(orange, 16 * 8);

  // A window inside another is captured too; an unmapped one is not.
  XWindow inner = peer.create({.x = 4, .y = 4, .width = 8, .height = 8, .background = 0x00FF00, .parent = w});
  ASSERT_TRUE(peer.wait_viewable(inner));
  auto small = x.capture_window(inner);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->rgba_at(7, 7), 0x00FF00FFu);
  XWindow unmapped = peer.create({.width = 10, .height = 10, .map = false});
  EXPECT_EQ(x.capture_window(unmapped), std::nullopt);
  EXPECT_EQ(x.capture_window(0x7FFFFFF), std::nullopt);

  // Partly off the screen: the whole window cannot be read, its part on the screen can, and
  // the next picture is exact again.
  XWindow edge = peer.create(
      {.x = 1900, .y = 10, .width = 60, .height = 20, .background = 0x00FF00, .override_redirect = true});
  ASSERT_TRUE(peer.wait_viewable(edge));
  EXPECT_EQ(x.capture_window(edge), std::nullopt);
  auto inside = x.capture_window(edge, XArea{0, 0, 20, 20});
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->rgba_at(19, 19), 0x00FF00FFu);
  auto again = x.capture_window(w);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->rgba_at(63, 47), 0x3366CCFFu);
}

}  // namespace

TEST_P(X11Server, CaptureGivesExactPixels) {
  expect_exact_captures(desk);
  EXPECT_TRUE(shares_picture_memory()) << "Xvfb offers MIT-SHM: pictures come through shared memory";
}

// A server without MIT-SHM answers the core request with the same pictures.
TEST(X11ServerWithoutSharedMemory, CaptureGivesExactPixels) {
  if (!installed("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  Desk desk;
  std::string why = desk.start(false, "1920x1080x24", {"-extension", "MIT-SHM"});
  ASSERT_TRUE(why.empty()) << why;
  expect_exact_captures(desk);
}

TEST_P(X11Server, PointerInsideAndOutside) {
  if (!installed("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  Peer& peer = *desk.peer;
  X11Display& x = *desk.x;
  XWindow w = peer.create({.x = 100, .y = 100, .width = 200, .height = 150, .background = 0x808080});
  ASSERT_TRUE(peer.wait_viewable(w));
  // A child, and chains of nested windows: 12 levels is within the walk, 20 is past it.
  XWindow child = peer.create({.x = 10, .y = 10, .width = 50, .height = 50, .parent = w});
  auto chain = [&](int levels) {
    XWindow at = w;
    for (int i = 0; i < levels; ++i) at = peer.create({.width = 150, .height = 120, .parent = at});
    return at;
  };
  XWindow deep12 = chain(12), deep20 = chain(20);
  auto pos = peer.root_position(w);
  ASSERT_TRUE(pos);

  desk.xdotool(fmt::format("mousemove {} {}", pos->first + 30, pos->second + 40));
  EXPECT_TRUE(x.pointer_over(w));
  EXPECT_TRUE(x.pointer_over(child));
  EXPECT_TRUE(x.pointer_over(deep12));
  EXPECT_FALSE(x.pointer_over(deep20));
  EXPECT_EQ(x.query_pointer(w), (XPointer{30, 40, false}));
  EXPECT_EQ(x.query_pointer(child), (XPointer{20, 30, false}));

  desk.xdotool("mousedown 1");
  EXPECT_EQ(x.query_pointer(w), (XPointer{30, 40, true}));
  desk.xdotool("mouseup 1");
  desk.xdotool("mousedown 3");
  EXPECT_EQ(x.query_pointer(w), (XPointer{30, 40, true}));
  desk.xdotool("mouseup 3");
  EXPECT_EQ(x.query_pointer(w), (XPointer{30, 40, false}));

  desk.xdotool(fmt::format("mousemove {} {}", pos->first + 500, pos->second + 400));
  EXPECT_FALSE(x.pointer_over(w));
  EXPECT_FALSE(x.pointer_over(child));
  EXPECT_EQ(x.query_pointer(w), (XPointer{500, 400, false}));
  EXPECT_FALSE(x.pointer_over(0x7FFFFFF));
  EXPECT_EQ(x.query_pointer(0x7FFFFFF), std::nullopt);
}

TEST_P(X11Server, IdleTimeDropsAfterPointerMove) {
  if (!installed("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  X11Display& x = *desk.x;
  ASSERT_TRUE(x.screen_saver_query()) << "MIT-SCREEN-SAVER missing";
  std::uint32_t before = 0;
  ASSERT_TRUE(wait_until([&] { return (before = x.screen_saver_query().value_or(0)) >= 1000; }));
  auto t0 = std::chrono::steady_clock::now();
  desk.xdotool("mousemove 321 123");
  auto after = x.screen_saver_query();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  ASSERT_TRUE(after);
  // Counting since the move, not since before it: at most the time spent here.
  EXPECT_LE(*after, static_cast<std::uint32_t>(elapsed.count()) + 20) << "before " << before;
  EXPECT_LT(*after, before);
}

TEST_P(X11Server, FocusGoesToViewableWindowsOnly) {
  Peer& peer = *desk.peer;
  X11Display& x = *desk.x;
  XWindow a = peer.create({.x = 10, .y = 10, .width = 100, .height = 100});
  XWindow hidden = peer.create({.width = 10, .height = 10, .map = false});
  ASSERT_TRUE(peer.wait_viewable(a));
  x.set_focus(a);
  EXPECT_EQ(x.focused_window(), a);
  x.set_focus(hidden);
  EXPECT_EQ(x.focused_window(), a);
  x.set_focus(0x7FFFFFF);
  EXPECT_EQ(x.focused_window(), a);
}

// The presses inside a window of ours, heard even where another client's window (an outside
// program embedded in ours, which selects button presses on it itself) takes them; none for
// a press beside the window, on a window covering it, or a turn of the wheel. Each press that
// must not be heard is followed by one that must, which has to be the next one heard.
TEST_P(X11Server, PressWatchHearsPressesInsideTheWindowOnly) {
  Peer& peer = *desk.peer;
  xcb_connection_t* c = peer.conn();
  XWindow main = peer.create({.width = 400, .height = 300, .background = 0x202020});
  ASSERT_TRUE(peer.wait_viewable(main));
  XWindow outside = peer.create({.x = 100, .y = 50, .width = 150, .height = 100, .background = 0x30a050,
                                 .parent = main});
  const std::uint32_t presses = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
  xcb_change_window_attributes(c, main, XCB_CW_EVENT_MASK, &presses);
  xcb_change_window_attributes(c, outside, XCB_CW_EVENT_MASK, &presses);
  ASSERT_TRUE(desk.window_manager_caught_up());
  std::optional<std::pair<int, int>> origin = peer.root_position(main);
  ASSERT_TRUE(origin);
  const auto [mx, my] = *origin;
  XWindow cover = peer.create({.x = static_cast<std::int16_t>(mx + 300), .y = static_cast<std::int16_t>(my + 200),
                               .width = 200, .height = 200, .override_redirect = true});
  ASSERT_TRUE(peer.wait_viewable(cover));
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, outside, XCB_CURRENT_TIME);
  peer.sync();

  Channel<XPress> heard = Channel<XPress>::unbounded();
  std::unique_ptr<X11PressWatch> watch = X11PressWatch::start(
      main, [tx = heard.tx](const XPress& p) mutable { (void)tx.send(p); }, desk.xvfb->display());
  ASSERT_TRUE(watch) << "no XInput 2 on the server";

  struct Case {
    const char* what;
    int x, y;  // relative to the window's top-left corner
    int button;
    bool heard;
  };
  const Case cases[] = {
      {"left button on the outside window", 120, 60, 1, true},
      {"beside the window", 520, 150, 1, false},
      {"the wheel on the outside window", 130, 70, 4, false},
      {"right button on the outside window", 240, 140, 3, true},
      {"on a window covering ours", 350, 250, 1, false},
      {"middle button on the window itself", 10, 290, 2, true},
  };
  const std::pair<int, int> marker{5, 5};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    desk.xdotool(fmt::format("mousemove {} {} click {}", mx + k.x, my + k.y, k.button));
    if (!k.heard) desk.xdotool(fmt::format("mousemove {} {} click 1", mx + marker.first, my + marker.second));
    std::expected<XPress, RecvError> got = heard.rx.recv_timeout(kHangLimit);
    ASSERT_TRUE(got) << "nothing heard";
    EXPECT_EQ(std::pair(got->x, got->y), k.heard ? std::pair(k.x, k.y) : marker);
    EXPECT_EQ(got->window, main);
    // The window manager gives the focus to the window clicked; without one it stays put.
    if (!GetParam()) {
      EXPECT_EQ(got->focus, outside);
    }
  }

  // A second top-level window of ours (a session's window of its own), watched once named,
  // with an outside window covering all of it.
  XWindow apart = peer.create({.x = 900, .y = 100, .width = 300, .height = 200});
  ASSERT_TRUE(peer.wait_viewable(apart));
  XWindow apart_outside = peer.create({.width = 300, .height = 200, .background = 0x30a050, .parent = apart});
  xcb_change_window_attributes(c, apart_outside, XCB_CW_EVENT_MASK, &presses);
  ASSERT_TRUE(desk.window_manager_caught_up());
  std::optional<std::pair<int, int>> apart_origin = peer.root_position(apart);
  ASSERT_TRUE(apart_origin);
  const auto [ax, ay] = *apart_origin;
  // Not yet named: the press is not heard, the next one on the main window is.
  desk.xdotool(fmt::format("mousemove {} {} click 1", ax + 30, ay + 40));
  desk.xdotool(fmt::format("mousemove {} {} click 1", mx + marker.first, my + marker.second));
  std::expected<XPress, RecvError> got = heard.rx.recv_timeout(kHangLimit);
  ASSERT_TRUE(got) << "nothing heard";
  EXPECT_EQ(std::pair(got->x, got->y), marker);
  EXPECT_EQ(got->window, main);
  watch->watch_also({apart});
  desk.xdotool(fmt::format("mousemove {} {} click 1", ax + 30, ay + 40));
  got = heard.rx.recv_timeout(kHangLimit);
  ASSERT_TRUE(got) << "nothing heard";
  EXPECT_EQ(std::pair(got->x, got->y), std::pair(30, 40));
  EXPECT_EQ(got->window, apart);
}

TEST_P(X11Server, FrameDrawnPumpOnePerWindowEndsWithIt) {
  Peer& peer = *desk.peer;
  X11Display& x = *desk.x;
  xcb_atom_t frame_drawn = peer.atom("_NET_WM_FRAME_DRAWN");
  XWindow main = peer.create({.width = 400, .height = 300});
  ASSERT_TRUE(peer.wait_viewable(main));
  auto container = x.create_child_window(main);
  ASSERT_TRUE(container);
  x.place_window(*container, 0, 0, 200, 100, true);
  XWindow w = peer.create({.x = 500, .y = 10, .width = 120, .height = 90, .net_wm_name = "Pompé"});
  ASSERT_TRUE(peer.wait_viewable(w));

  x.embed_window(w, *container);
  EXPECT_TRUE(x.pumping(w));
  EXPECT_EQ(x.pumps_started(), 1u);
  // The messages reach the window's owner, many times a second.
  int received = 0;
  EXPECT_TRUE(wait_until([&] { return (received += peer.client_messages(frame_drawn)) >= 5; }));

  // Embedding it again (a detach and re-attach) starts no second pump.
  x.unmap_to_root(w);
  x.embed_window(w, *container);
  x.embed_window(w, *container);
  EXPECT_EQ(x.pumps_started(), 1u);
  EXPECT_TRUE(peer.wait_viewable(w));

  // The pump ends once the window is gone (it checks every 60 rounds of 16 ms).
  peer.destroy(w);
  ASSERT_TRUE(wait_until([&] { return !x.pumping(w); })) << "the pump outlived its window";

  // A new window with the same id gets a pump again.
  XWindow again = peer.create({.x = 500, .y = 10, .width = 120, .height = 90}, w);
  ASSERT_EQ(again, w);
  ASSERT_TRUE(peer.wait_viewable(again));
  x.embed_window(again, *container);
  EXPECT_EQ(x.pumps_started(), 2u);
  EXPECT_TRUE(x.pumping(again));
  peer.destroy(again);
  EXPECT_TRUE(wait_until([&] { return !x.pumping(again); }));
}

// A server that goes away: every helper gives its empty result at once, and a running pump
// ends. The bound only catches a hang.
TEST(X11ServerGone, HelpersGiveEmptyResultsAndPumpsEnd) {
  if (!installed("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  Desk desk;
  std::string why = desk.start(false);
  ASSERT_TRUE(why.empty()) << why;
  X11Display& x = *desk.x;
  XWindow main = desk.peer->create({.width = 100, .height = 100, .net_wm_name = "Principale"});
  ASSERT_TRUE(desk.peer->wait_viewable(main));
  auto container = x.create_child_window(main);
  ASSERT_TRUE(container);
  XWindow w = desk.peer->create({.width = 50, .height = 50});
  x.embed_window(w, *container);
  ASSERT_TRUE(x.pumping(w));

  desk.peer.reset();
  desk.xvfb.reset();  // the server ends

  const std::uint32_t pid = 1;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(x.find_window("", ""), std::nullopt);
  EXPECT_EQ(x.windows_of_pid(std::span(&pid, 1)), std::nullopt);
  EXPECT_EQ(x.window_title(main), "");
  EXPECT_FALSE(x.window_exists(main));
  EXPECT_FALSE(x.is_viewable(main));
  EXPECT_EQ(x.window_size(main), std::nullopt);
  EXPECT_TRUE(x.children(main).empty());
  EXPECT_EQ(x.intern_atom("WM_NAME"), std::nullopt);
  EXPECT_TRUE(x.property_u32s(main, "_NET_WM_PID", 6).empty());
  EXPECT_EQ(x.create_child_window(main), std::nullopt);
  x.place_window(main, 0, 0, 10, 10, true);
  x.embed_window(main, main);
  x.close_window(main);
  x.set_focus(main);
  EXPECT_EQ(x.capture_window(main), std::nullopt);
  EXPECT_FALSE(x.pointer_over(main));
  EXPECT_EQ(x.query_pointer(main), std::nullopt);
  EXPECT_EQ(x.focused_window(), 0u);
  EXPECT_EQ(x.screen_saver_query(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, kHangLimit) << "a helper hung on the dead connection";
  EXPECT_TRUE(wait_until([&] { return !x.pumping(w) && !x.pumping(main); }));
}

// A 16-bit screen: windows are viewable but their pictures are not read.
TEST(X11Server16Bit, CaptureGivesNothing) {
  if (!installed("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  Desk desk;
  std::string why = desk.start(false, "800x600x16");
  ASSERT_TRUE(why.empty()) << why;
  XWindow w = desk.peer->create({.width = 40, .height = 30, .background = 0xF800});
  ASSERT_TRUE(desk.peer->wait_viewable(w));
  EXPECT_TRUE(desk.x->is_viewable(w));
  EXPECT_EQ(desk.x->window_size(w), (XWindowSize{40, 30}));
  EXPECT_EQ(desk.x->capture_window(w), std::nullopt);
}
