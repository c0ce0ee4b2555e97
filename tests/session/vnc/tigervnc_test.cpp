// The worker against Xtigervnc (TigerVNC's X server) on 127.0.0.1: security types None,
// VncAuth and both, a wrong or missing password, a 5,000-byte desktop name, the frame compared
// with the server's own pixels after drawing, and a resize through RandR followed.
#include <gtest/gtest.h>
#include <poll.h>

#include "session/vnc/vnc_worker.hpp"
#include "vnc_peer.hpp"

using namespace calv;
using namespace calv::test;
using namespace std::chrono_literals;

namespace {

class TigerVncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xtigervnc", "vncpasswd", "xwd", "xsetroot", "xrandr"})
      if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
  }
  TempDir dir;
};

}  // namespace

TEST_F(TigerVncTest, SecurityTypesAndPasswords) {
  struct Try {
    const char* password;
    const char* end;  // nullptr: connects
  };
  struct Config {
    const char* security;
    std::vector<Try> tries;
  };
  const Config configs[] = {
      {"None", {{"", nullptr}, {kPassword, nullptr}}},
      {"VncAuth",
       {{kPassword, nullptr},
        {"mauvais", "Authentification refusée : Authentication failure"},
        {"", "Ce serveur VNC demande un mot de passe : renseignez-le dans l'entrée"},
        {"secret12-et-la-suite", nullptr}}},
      {"None,VncAuth", {{"", nullptr}, {kPassword, nullptr}}},
  };
  for (const Config& cfg : configs) {
    SCOPED_TRACE(cfg.security);
    TigerVnc server(dir, cfg.security, "Bureau TigerVNC");
    ASSERT_TRUE(server.ready()) << "Xtigervnc did not start";
    auto want = xwd_root(server.display());
    ASSERT_TRUE(want);
    for (const Try& t : cfg.tries) {
      SCOPED_TRACE(t.password);
      auto h = vnc_start_worker("127.0.0.1", server.port(), SecretString(t.password), nullptr);
      Followed f = wait_connected(h);
      if (t.end) {
        EXPECT_EQ(f.ended.value_or("(connected)"), t.end);
        continue;
      }
      ASSERT_TRUE(f.connected) << f.ended.value_or("(time-out)");
      EXPECT_EQ(*f.connected, "Bureau TigerVNC");
      EXPECT_EQ(wait_frame_equals(h, *want), 0);
      vnc_close_socket_slot(*h.socket_slot);
    }
  }
}

TEST_F(TigerVncTest, LongNamePictureAndResize) {
  std::string name;
  for (int i = 0; name.size() < 5000; ++i) name += "Bureau-" + std::to_string(i) + "-";
  name.resize(5000);
  TigerVnc server(dir, "None", name);
  ASSERT_TRUE(server.ready()) << "Xtigervnc did not start";
  auto h = vnc_start_worker("127.0.0.1", server.port(), SecretString(), nullptr);
  Followed f = wait_connected(h);
  ASSERT_TRUE(f.connected) << f.ended.value_or("(time-out)");
  EXPECT_EQ(*f.connected, name.substr(0, 4096));

  // Drawn after connecting: the picture arrives as updates and must match the server's pixels.
  ASSERT_TRUE(draw_pattern(dir.path(), server.display(), "#ff8800", "#113355"));
  auto want = xwd_root(server.display());
  ASSERT_TRUE(want);
  EXPECT_EQ(want->width, 640u);
  EXPECT_EQ(wait_frame_equals(h, *want), 0);

  // A new screen size reaches us as DesktopSize; the frame follows it.
  for (const char* size : {"800x600", "1024x700"}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(std::system(("DISPLAY=" + server.display() + " xrandr --fb " + size + " >/dev/null 2>&1").c_str()), 0);
    ASSERT_TRUE(draw_pattern(dir.path(), server.display(), "#00ff7f", "#400040"));
    auto resized = xwd_root(server.display());
    ASSERT_TRUE(resized);
    EXPECT_NE(resized->width, 640u);
    EXPECT_EQ(wait_frame_equals(h, *resized), 0);
  }
  drain(h, f);
  EXPECT_FALSE(f.ended) << *f.ended;
}
