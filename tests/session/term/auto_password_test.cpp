#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "term_util.hpp"

using namespace calv;
using namespace std::chrono_literals;
using calv::test::pump_until;
using calv::test::screen_has;

namespace {

// A stand-in for pwsh: asks twice with echo off, at a moment the test chooses.
std::string write_fake_pwsh() {
  char dir[] = "/tmp/calv_pwsh_XXXXXX";
  EXPECT_NE(::mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/pwsh";
  std::ofstream f(path);
  f << "#!/bin/sh\n"
       "read go\n"
       "stty -echo\n"
       "printf 'Password: '\n"
       "read pw\n"
       "echo\n"
       "echo \"GOT1=[$pw]\"\n"
       "printf 'Mot de passe : '\n"
       "read pw2\n"
       "stty echo\n"
       "echo\n"
       "echo \"GOT2=[$pw2]\"\n";
  f.close();
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace

TEST(AutoPassword, TypedOnceWithinTheDeadline) {
  FakeClock clock;
  auto waker = std::make_shared<Waker>();
  std::string pwsh = write_fake_pwsh();
  auto r = start_pty_terminal(pwsh, {80, 24}, {}, SecretString("s3cret"), 5, waker, clock);
  ASSERT_TRUE(r) << r.error();
  auto& s = **r;
  EXPECT_TRUE(s.auto_password_pending());
  clock.advance(10s);
  s.send_bytes("go\r");
  ASSERT_TRUE(pump_until(s, *waker, [&] { return screen_has(s, "GOT1="); }));
  EXPECT_TRUE(screen_has(s, "GOT1=[s3cret]")) << s.screen().screen_text();
  EXPECT_FALSE(s.auto_password_pending());
  // The second prompt gets nothing from us: once it shows (the poll that brought it has
  // run the auto-typing), what the person types is what the program reads.
  ASSERT_TRUE(pump_until(s, *waker, [&] { return screen_has(s, "Mot de passe :"); }));
  EXPECT_FALSE(screen_has(s, "GOT2="));
  s.send_bytes("typed\r");
  ASSERT_TRUE(pump_until(s, *waker, [&] { return screen_has(s, "GOT2="); }));
  EXPECT_TRUE(screen_has(s, "GOT2=[typed]"));
}

TEST(AutoPassword, ForgottenAfterTheDeadline) {
  FakeClock clock;
  auto waker = std::make_shared<Waker>();
  std::string pwsh = write_fake_pwsh();
  auto r = start_pty_terminal(pwsh, {80, 24}, {}, SecretString("s3cret"), 5, waker, clock);
  ASSERT_TRUE(r);
  auto& s = **r;
  clock.advance(46s);
  s.send_bytes("go\r");
  ASSERT_TRUE(pump_until(s, *waker, [&] { return screen_has(s, "Password:"); }));
  EXPECT_FALSE(s.auto_password_pending());
  // Nothing was typed at the prompt: the program reads what the person types.
  EXPECT_FALSE(screen_has(s, "GOT1="));
  s.send_bytes("late\r");
  ASSERT_TRUE(pump_until(s, *waker, [&] { return screen_has(s, "GOT1="); }));
  EXPECT_TRUE(screen_has(s, "GOT1=[late]")) << s.screen().screen_text();
}

TEST(AutoPassword, EmptyPasswordIsNotKept) {
  auto waker = std::make_shared<Waker>();
  auto r = start_pty_terminal("sleep 1", {80, 24}, {}, SecretString(""), 5, waker);
  ASSERT_TRUE(r);
  EXPECT_FALSE((*r)->auto_password_pending());
}
