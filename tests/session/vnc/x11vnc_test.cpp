// The worker against x11vnc serving an Xvfb display on 127.0.0.1, with each protocol version
// the server can announce (3.3, 3.7, 3.8, 3.889 and 4.1), with and without a password; the
// frame is compared with the display's own pixels before and after drawing.
#include <gtest/gtest.h>

#include "session/vnc/vnc_worker.hpp"
#include "vnc_peer.hpp"

using namespace calv;
using namespace calv::test;
using calv::testing::TestXvfb;

TEST(X11vnc, VersionsWithAndWithoutPassword) {
  for (const char* p : {"x11vnc", "xwd", "xsetroot"})
    if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
  TestXvfb xvfb("640x480x24");
  ASSERT_TRUE(xvfb.started());
  TempDir dir;
  ASSERT_TRUE(draw_pattern(dir.path(), xvfb.display(), "#ff8800", "#113355"));
  int round = 0;
  for (const char* version : {"3.3", "3.7", "3.8", "3.889", "4.1"}) {
    for (const char* password : {"", "x11-motdepasse"}) {
      SCOPED_TRACE(std::string(version) + (*password ? " with a password" : " without password"));
      std::uint16_t port = free_port();
      std::vector<std::string> argv = {"x11vnc", "-display", xvfb.display(), "-rfbport", std::to_string(port),
                                       "-localhost", "-rfbversion", version, "-forever", "-shared", "-noxdamage",
                                       // The pointer would be painted into the picture: not on the display's own pixels.
                                       "-nocursor"};
      if (*password) {
        argv.insert(argv.end(), {"-passwd", password});
      } else {
        argv.push_back("-nopw");
      }
      // Lives for one round: its destructor stops the server before the next round starts another,
      // and the log is truncated each time, so it keeps the last round only.
      ServerProcess server(argv, dir.path() + "/x11vnc.log");
      ASSERT_TRUE(wait_listening(server, port)) << "x11vnc did not start";
      // Read from the display itself, not through the server, which makes it an independent
      // reference for the worker's frame.
      auto want = xwd_root(xvfb.display());
      ASSERT_TRUE(want);

      auto h = vnc_start_worker("127.0.0.1", port, SecretString(password), nullptr);
      Followed f = wait_connected(h);
      ASSERT_TRUE(f.connected) << f.ended.value_or("(time-out)");
      // Anything but 0 is a failure: a positive value counts differing pixels, -1 means the size
      // never matched.
      EXPECT_EQ(wait_frame_equals(h, *want), 0);

      // A change drawn while connected arrives as updates.
      const bool odd = ++round % 2;
      ASSERT_TRUE(draw_pattern(dir.path(), xvfb.display(), odd ? "#00ff7f" : "#ff8800", odd ? "#400040" : "#113355"));
      auto changed = xwd_root(xvfb.display());
      ASSERT_TRUE(changed);
      EXPECT_EQ(wait_frame_equals(h, *changed), 0);
      // wait_connected stopped reading at Connected, so an end that came during the frame waits is
      // still in the queue and is picked up here.
      drain(h, f);
      EXPECT_FALSE(f.ended) << *f.ended;
      vnc_close_socket_slot(*h.socket_slot);
    }
  }
}

TEST(X11vnc, WrongPassword) {
  // No picture is compared in this test, so xwd and xsetroot are not required.
  for (const char* p : {"x11vnc"})
    if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
  TestXvfb xvfb("320x200x24");
  ASSERT_TRUE(xvfb.started());
  TempDir dir;
  struct Case {
    const char* version;
    const char* end;
  };
  // Before 3.8 the protocol sends no reason with a failed authentication, so 3.3 and 3.7 expect a
  // general text; with 3.8 the server's own reason follows the colon.
  for (const Case& c : {Case{"3.3", "Authentification VNC refusée (mot de passe incorrect ?)"},
                        Case{"3.7", "Authentification VNC refusée (mot de passe incorrect ?)"},
                        Case{"3.8", "Authentification refusée : password check failed!"}}) {
    const char* version = c.version;
    SCOPED_TRACE(version);
    std::uint16_t port = free_port();
    ServerProcess server({"x11vnc", "-display", xvfb.display(), "-rfbport", std::to_string(port), "-localhost",
                          "-rfbversion", version, "-forever", "-passwd", "le-bon"},
                         dir.path() + "/x11vnc.log");
    ASSERT_TRUE(wait_listening(server, port)) << "x11vnc did not start";
    auto h = vnc_start_worker("127.0.0.1", port, SecretString("le-mauvais"), nullptr);
    Followed f = wait_connected(h);
    // wait_connected also returns on Connected or on time-out; both leave ended empty and fail
    // here.
    ASSERT_TRUE(f.ended);
    EXPECT_EQ(*f.ended, c.end);
  }
}
