// The real xfreerdp 2.11 driven by RdpSession against freerdp-shadow-cli sharing a private
// Xvfb on 127.0.0.1 with NLA: embedded into a container on a second Xvfb, its picture
// grabbed, its window kept at the container's size, and the end texts of a wrong password, a
// closed port and a server that goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "session/rdp/rdp_session.hpp"
#include "session/x11/x11_display.hpp"
#include "support/closed_port.hpp"
#include "support/rdp_shadow.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

using namespace calv;
using calv::testing::RdpShadow;
using calv::testing::wait_until;
using namespace std::chrono_literals;

namespace {

// The shared desktop's colour, and the same as the grabbed picture shows it.
constexpr const char* kColour = "#30a050";

class ShadowRdp : public ::testing::Test {
 protected:
  std::string dir;
  std::unique_ptr<RdpShadow> server;
  std::unique_ptr<calv::testing::TestXvfb> ours;
  void SetUp() override {
    if (!calv::testing::have_tool("xfreerdp")) GTEST_SKIP() << "xfreerdp is not installed";
    char tmpl[] = "/tmp/calv-rdp-shadow-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    server = std::make_unique<RdpShadow>(dir, "1024x768x24", kColour);
    if (server->missing()) GTEST_SKIP() << server->missing() << " is not installed";
    ASSERT_TRUE(server->ready()) << "freerdp-shadow-cli did not start";
    // Our own display: the process-wide X connection opens on it at the first helper call,
    // and keeps it for the process's life: CTest runs each test in a process of its own.
    ours = std::make_unique<calv::testing::TestXvfb>("1600x1000x24");
    ASSERT_TRUE(ours->started());
    ::setenv("DISPLAY", ours->display().c_str(), 1);
    // FreeRDP keeps its known hosts and settings under HOME.
    ::setenv("HOME", dir.c_str(), 1);
  }
  void TearDown() override {
    server.reset();
    if (!dir.empty()) (void)std::system(("rm -rf '" + dir + "'").c_str());
  }
  RdpLaunch launch(const char* password, std::uint16_t port) {
    RdpLaunch l;
    l.host = "127.0.0.1";
    l.port = port;
    l.user = RdpShadow::kUser;
    l.password = SecretString(password);
    l.tab_width = 1280;
    l.tab_height = 720;
    l.check_certificate = false;
    return l;
  }
  static bool monitored_until(RdpSession& s, const std::function<bool()>& f,
                              std::chrono::milliseconds limit = calv::testing::kHangLimit) {
    return wait_until(
        [&] {
          s.monitor();
          return f();
        },
        limit);
  }
};

// Whether most of the picture is near the shared desktop's colour (FreeRDP's codecs may be
// lossy), and the centre pixel for the failure message.
bool shows_desktop(const RgbaImage& img) {
  if (img.width <= 0 || img.height <= 0) return false;
  std::size_t near = 0, all = 0;
  for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4 * 7) {
    ++all;
    if (std::abs(img.pixels[i] - 0x30) <= 16 && std::abs(img.pixels[i + 1] - 0xa0) <= 16 &&
        std::abs(img.pixels[i + 2] - 0x50) <= 16)
      ++near;
  }
  return near * 2 > all;
}

std::string centre(const std::optional<RgbaImage>& img) {
  if (!img || img->width <= 0) return "no picture";
  const std::size_t i = (static_cast<std::size_t>(img->height / 2) * img->width + img->width / 2) * 4;
  return fmt::format("{}x{} centre {:02x}{:02x}{:02x}", img->width, img->height, img->pixels[i], img->pixels[i + 1],
                     img->pixels[i + 2]);
}

TEST_F(ShadowRdp, EmbeddedSessionShowsTheSharedDesktop) {
  const XWindow root = X11Display::shared().root();
  ASSERT_NE(root, 0u);
  auto made = rdp_command(true, root, launch(RdpShadow::kPassword, server->port()));
  ASSERT_TRUE(made) << made.error();
  RdpSession& s = **made;
  ASSERT_TRUE(s.container());
  EXPECT_TRUE(s.awaiting_resolution());
  s.set_rect(RdpRect{10, 20, 1280, 720});
  ASSERT_TRUE(monitored_until(s, [&] { return s.window().has_value() || s.status().ended(); }))
      << s.status().text;
  ASSERT_EQ(s.status().kind, RdpStatus::Kind::Active) << s.status().text;
  s.set_rect(RdpRect{10, 20, 1280, 720});

  // FreeRDP's window lies under our container.
  const std::string tree =
      calv::testing::run_capture(fmt::format("DISPLAY={} xwininfo -tree -id {} 2>&1", ours->display(), *s.container()));
  EXPECT_NE(tree.find(fmt::format("{:#x}", *s.window())), std::string::npos) << tree;
  EXPECT_NE(tree.find("1 child"), std::string::npos) << tree;

  // Its picture is the server's desktop.
  FrameGrabber grab = s.frame_grabber();
  std::optional<RgbaImage> img;
  ASSERT_TRUE(wait_until([&] {
    s.monitor();
    img = grab();
    return img && shows_desktop(*img);
  })) << "no picture of the shared desktop: " << centre(img);

  // Placed elsewhere and smaller, FreeRDP's window follows the container.
  s.set_rect(RdpRect{0, 0, 900, 600});
  EXPECT_EQ(x11_window_size(*s.window()), (XWindowSize{900, 600}));
  EXPECT_EQ(x11_window_size(*s.container()), (XWindowSize{900, 600}));

  const pid_t pid = s.pid();
  s.close();
  EXPECT_EQ(s.status().text, "Session fermée");
  EXPECT_TRUE(wait_until([&] { return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }));
}

// FreeRDP 2.11 reports the shadow server's refusal of the NTLM answer as a transport failure
// (exit code 147), like a closed port: both read "serveur injoignable".
TEST_F(ShadowRdp, WrongPasswordAndClosedPort) {
  calv::test::ClosedPort closed;
  for (std::uint16_t port : {server->port(), closed.port()}) {
    auto made = rdp_command(true, X11Display::shared().root(), launch("not-the-password", port));
    ASSERT_TRUE(made) << made.error();
    ASSERT_TRUE(monitored_until(**made, [&] { return (*made)->status().ended(); })) << port;
    EXPECT_EQ((*made)->status().text, "Connexion impossible : serveur injoignable") << port;
    EXPECT_FALSE((*made)->window());
  }
}

TEST_F(ShadowRdp, ServerGoneAfterTheSessionShowed) {
  auto made = rdp_command(true, X11Display::shared().root(), launch(RdpShadow::kPassword, server->port()));
  ASSERT_TRUE(made) << made.error();
  RdpSession& s = **made;
  s.set_rect(RdpRect{0, 0, 1024, 768});
  ASSERT_TRUE(monitored_until(s, [&] { return s.window().has_value() || s.status().ended(); })) << s.status().text;
  ASSERT_EQ(s.status().kind, RdpStatus::Kind::Active) << s.status().text;
  server->stop();
  // FreeRDP tries to reconnect for a while before it gives up.
  ASSERT_TRUE(monitored_until(s, [&] { return s.status().ended(); }, 240s));
  EXPECT_EQ(s.status().text, "Connexion perdue : le serveur ne répond plus");
  EXPECT_FALSE(s.window());
}

}  // namespace
