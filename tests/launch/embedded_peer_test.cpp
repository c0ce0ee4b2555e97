// Embedded programs against real ones on a private X server: Chromium in app mode showing a page
// served on 127.0.0.1 (with a compositor running, so that the frame-drawn pump matters),
// TigerVNC's viewer against Xtigervnc, and a stand-in for RustDesk (not packaged in Debian) that
// writes RustDesk's log lines and opens a window titled as RustDesk's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "base/spawn.hpp"
#include "launch/graphical_starters.hpp"
#include "launch/temp_dir.hpp"
#include "session/vnc/vnc_peer.hpp"
#include "session/x11/x11_display.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using calv::testing::run_capture;
using calv::testing::wait_until;

// One X server for the whole process: the program's shared X connection opens once.
struct Screen {
  calv::testing::TestXvfb xvfb{"1280x800x24"};
  std::shared_ptr<X11Display> x;  // the test's own connection
  XWindow main = 0;               // stands for the application's window
  Child compositor;

  Screen() {
    if (!xvfb.started()) return;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    x = X11Display::open(xvfb.display());
    if (!x->present()) return;
    main = x->create_child_window(x->root()).value_or(0);
    x->place_window(main, 0, 0, 1000, 700, true);
    SpawnOptions o;
    o.argv = {"xcompmgr"};
    o.in = Stdio::null();
    o.out = Stdio::null();
    o.err = Stdio::null();
    if (auto c = spawn(o)) compositor = std::move(*c);
  }
  ~Screen() {
    if (compositor.pid() > 0) {
      compositor.kill(SIGTERM);
      (void)compositor.wait();
    }
  }
  bool ready() const { return main != 0; }
};

Screen& screen() {
  static Screen s;
  return s;
}

// Polls until `done` holds (a generous deadline for a loaded machine).
template <typename F>
bool poll_until(EmbeddedApp& app, XWindow main, F done, std::chrono::milliseconds limit = 90s) {
  return wait_until(
      [&] {
        app.poll(main);
        return done();
      },
      limit);
}

void write_file(const fs::path& p, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | mode) << text;
}

void make_executable(const fs::path& p, const std::string& text) {
  write_file(p, text);
  ::chmod(p.c_str(), 0755);
}

// The window's parent, read with xwininfo -tree.
std::string tree_of(XWindow w) { return run_capture("xwininfo -tree -id " + std::to_string(w)); }

bool colour_near(const RgbaImage& img, int x, int y, int r, int g, int b) {
  if (x >= img.width || y >= img.height) return false;
  const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return std::abs(p[0] - r) < 8 && std::abs(p[1] - g) < 8 && std::abs(p[2] - b) < 8;
}

class EmbeddedPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!screen().ready()) GTEST_SKIP() << "Xvfb absent";
    dir = fs::temp_directory_path() / ("calv-embedded-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "tmp");
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(EmbeddedPeer, WebPageIsEmbeddedDrawsAndLeavesNoProfile) {
  if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium absent";
  // Chromium refuses to run as root without --no-sandbox, and the network is closed: a
  // wrapper first on PATH adds what the test machine needs. exec keeps the process id.
  make_executable(dir / "bin" / "chromium",
                  "#!/bin/sh\nexec /usr/bin/chromium --no-sandbox --disable-gpu --disable-background-networking "
                  "--disable-component-update \"$@\"\n");
  const std::string saved_path = std::getenv("PATH");
  ::setenv("PATH", ((dir / "bin").string() + ":" + saved_path).c_str(), 1);

  // A page of a known colour with a moving bar at its top.
  write_file(dir / "www" / "index.html",
             "<!doctype html><html><body style='margin:0;background:#1f8f3a;height:100vh'>"
             "<div id=bar style='position:absolute;top:0;left:0;width:60px;height:40px;background:#fff;"
             "animation:move 1s linear infinite alternate'></div>"
             "<style>@keyframes move{from{left:0}to{left:500px}}</style></body></html>");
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
  auto server = spawn(so);
  ASSERT_TRUE(server) << server.error();
  std::string port;
  char c;
  while (::read(server->stdout_pipe().get(), &c, 1) == 1 && c != '\n') port.push_back(c);
  ASSERT_FALSE(port.empty());

  auto started = start_web_session("http://127.0.0.1:" + port + "/", 800, 600);
  ::setenv("PATH", saved_path.c_str(), 1);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(started->has_value());
  auto& app = *std::get<std::unique_ptr<EmbeddedApp>>(**started);
  EXPECT_EQ(app.status().text, "Démarrage de la page web…");
  ASSERT_EQ(app.temp_folders().size(), 1u);
  const std::string profile = app.temp_folders()[0];
  EXPECT_EQ(fs::path(profile).parent_path(), fs::path(app_temp_dir_path()));
  ASSERT_TRUE(app.window_class());
  EXPECT_EQ(fs::path(profile).filename().string(), "web-" + app.window_class()->substr(5));

  ASSERT_TRUE(poll_until(app, screen().main, [&] { return app.window().has_value(); })) << app.status().text;
  EXPECT_EQ(app.status().kind, TermStatus::Kind::Active);
  app.set_rect(EmbeddedRect{10, 20, 800, 600});
  const XWindow w = *app.window();
  // Reparented under our container, itself a child of the application's window (the session
  // asked for it on its own connection; this one sees it once the server has done it).
  EXPECT_TRUE(wait_until([&] { return screen().x->children(*app.container()) == std::vector<XWindow>{w}; }));
  EXPECT_NE(tree_of(*app.container()).find(fmt::format("Parent window id: {:#x}", screen().main)), std::string::npos);
  EXPECT_NE(run_capture("xprop -id " + std::to_string(w) + " WM_CLASS").find(*app.window_class()), std::string::npos);

  // The page's colour, and a picture that keeps moving: the browser draws although a
  // compositor runs, since the pump acknowledges its frames.
  std::optional<RgbaImage> first;
  ASSERT_TRUE(wait_until([&] {
    app.poll(screen().main);
    first = screen().x->capture_window(w);
    return first && colour_near(*first, 400, 400, 0x1f, 0x8f, 0x3a);
  }));
  // Polled as every frame of the program does, which keeps the page's window placed and
  // embedded whatever the browser does with it meanwhile.
  EXPECT_TRUE(wait_until([&] {
    app.poll(screen().main);
    std::optional<RgbaImage> next = screen().x->capture_window(app.window().value_or(w));
    return next && next->pixels != first->pixels;
  }));

  // The container, the page inside, moves into another top-level window (a session's own
  // window) and back; each move hides it until placed again, with the keyboard focus.
  const XWindow own = screen().x->create_child_window(screen().x->root()).value_or(0);
  ASSERT_NE(own, 0u);
  screen().x->place_window(own, 50, 50, 640, 480, true);
  const XWindow container = *app.container();
  app.move_container(own);
  EXPECT_EQ(app.parent(), own);
  EXPECT_NE(tree_of(container).find(fmt::format("Parent window id: {:#x}", own)), std::string::npos);
  EXPECT_FALSE(app.last_placement());
  EXPECT_TRUE(app.focus_wanted());
  app.set_rect(EmbeddedRect{0, 0, 300, 300});
  EXPECT_TRUE(wait_until([&] { return screen().x->is_viewable(w); }));
  EXPECT_EQ(screen().x->children(container), std::vector<XWindow>{w});
  app.move_container(screen().main);
  EXPECT_NE(tree_of(container).find(fmt::format("Parent window id: {:#x}", screen().main)), std::string::npos);
  EXPECT_FALSE(app.last_placement());
  screen().x->destroy_window(own);
  app.set_rect(EmbeddedRect{10, 20, 800, 600});
  EXPECT_TRUE(wait_until([&] { return screen().x->is_viewable(w); })) << "the page outlived the other window";

  app.close(false);
  EXPECT_EQ(app.status().text, "Session fermée");
  EXPECT_FALSE(app.container());
  EXPECT_TRUE(wait_until([&] { return !fs::exists(profile); }, 15s));
  server->kill(SIGTERM);
  (void)server->wait();
}

TEST_F(EmbeddedPeer, ExternalVncViewerIsFoundByItsProcess) {
  if (::access("/usr/bin/xtigervncviewer", X_OK) != 0) GTEST_SKIP() << "xtigervncviewer absent";
  test::TempDir tmp;
  test::TigerVnc server(tmp, "None", "bureau");
  ASSERT_TRUE(server.ready());
  auto started = start_external_vnc_viewer("xtigervncviewer", fmt::format("127.0.0.1::{}", server.port()));
  ASSERT_TRUE(started) << started.error();
  auto& app = *std::get<std::unique_ptr<EmbeddedApp>>(*started);
  EXPECT_EQ(app.status().text, "Démarrage de la visionneuse…");
  ASSERT_TRUE(poll_until(app, screen().main, [&] { return app.window().has_value(); })) << app.status().text;
  EXPECT_EQ(app.status().kind, TermStatus::Kind::Active);
  app.set_rect(EmbeddedRect{0, 0, 640, 480});
  EXPECT_TRUE(wait_until([&] { return screen().x->children(*app.container()) == std::vector<XWindow>{*app.window()}; }));
  const pid_t pid = app.pid();
  app.close(false);
  EXPECT_EQ(app.status().text, "Session fermée");
  EXPECT_NE(::kill(pid, 0), 0);  // killed and collected
}

// The stand-in for RustDesk: writes the line it is given to RustDesk's log, then shows a
// window titled as a RustDesk session is.
constexpr const char* kFakeRustDesk =
    "#!/bin/sh\n"
    "log=\"$HOME/.local/share/logs/RustDesk/rustdesk_rCURRENT.log\"\n"
    "mkdir -p \"$(dirname \"$log\")\"\n"
    "[ -n \"$FAKE_LINE\" ] && printf '%s\\n' \"$FAKE_LINE\" >> \"$log\"\n"
    "[ \"$3\" = --password ] && printf '%s\\n' \"$4\" > \"$HOME/password-seen\"\n"
    "exec xmessage -title \"$2 - peer - Remote Desktop - RustDesk\" \"RustDesk $2\"\n";

TEST_F(EmbeddedPeer, RustDeskOutcomesAreReadFromItsLog) {
  if (::access("/usr/bin/xmessage", X_OK) != 0) GTEST_SKIP() << "xmessage absent";
  const fs::path program = dir / "bin" / "rustdesk";
  make_executable(program, kFakeRustDesk);
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::unsetenv("APPDATA");
  const fs::path log = dir / "home" / ".local/share/logs/RustDesk/rustdesk_rCURRENT.log";
  write_file(log, "Connection closed: an old line that was there before the start\n");

  struct Case {
    const char* line;
    const char* status_starts;
    bool login_help;
  };
  const Case cases[] = {
      {"[2026] Connection closed: Login required", "Connexion refusée par le serveur public de RustDesk", true},
      {"Connection closed: Remote desktop is offline or does not exist", "RustDesk : l'appareil distant", false},
      {"Connection closed: Wrong Password", "RustDesk : mot de passe refusé (Wrong Password)", false},
      {"Connection closed: timeout", "RustDesk : connexion fermée (timeout)", false},
  };
  for (const Case& c : cases) {
    ::setenv("FAKE_LINE", c.line, 1);
    auto started = start_rustdesk(program.string(), "123456789", SecretString("pw"));
    ASSERT_TRUE(started) << started.error();
    auto& app = *std::get<std::unique_ptr<EmbeddedApp>>(*started);
    EXPECT_EQ(app.status().text, "Ouverture de RustDesk…");
    ASSERT_TRUE(app.title_pattern());
    EXPECT_EQ(app.title_pattern()->first, "123456789 - ");
    // The error is read, and the window embedded; the error text stays the status.
    ASSERT_TRUE(poll_until(app, screen().main, [&] { return app.pending_error() && app.window(); }))
        << c.line << " / " << app.status().text;
    EXPECT_TRUE(app.status().text.starts_with(c.status_starts)) << app.status().text;
    EXPECT_EQ(app.pending_error()->login_help, c.login_help);
    EXPECT_EQ(app.take_pending_error()->message, app.status().text);
    EXPECT_FALSE(app.pending_error());

    if (&c == &cases[3]) {
      // Rotation: the file starts again, shorter than what was read; it is read from its start.
      write_file(log, "Connection closed: rotated\n");
      ASSERT_TRUE(poll_until(app, screen().main, [&] { return app.pending_error().has_value(); }));
      EXPECT_EQ(app.pending_error()->message, "RustDesk : connexion fermée (rotated)");
    }

    // Closing takes the window out of the container and asks it to close: it either goes, or
    // is back on the desktop as an ordinary window 2 seconds later.
    const XWindow w = *app.window();
    const XWindow container = *app.container();
    const pid_t pid = app.pid();
    app.close(false);
    EXPECT_EQ(app.status().text, "Session fermée");
    EXPECT_TRUE(wait_until([&] { return !screen().x->window_exists(container); }));
    EXPECT_TRUE(wait_until([&] {
      return !screen().x->window_exists(w) ||
             (screen().x->is_viewable(w) &&
              tree_of(w).find(fmt::format("Parent window id: {:#x}", screen().x->root())) != std::string::npos);
    }));
    ::kill(pid, SIGTERM);
  }
  std::ifstream seen(dir / "home" / "password-seen");
  std::string password;
  std::getline(seen, password);
  EXPECT_EQ(password, "pw");
  ::unsetenv("FAKE_LINE");
  ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace calv
