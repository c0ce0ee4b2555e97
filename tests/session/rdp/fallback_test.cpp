// The fall-back to scaling when the server keeps its resolution. FreeRDP 2.11 against
// freerdp-shadow-cli never gets there (the shadow server's picture is clipped, FreeRDP's
// window takes any size), so a fake xfreerdp first on PATH hands over to a small X client
// that makes FreeRDP's window inside our container on a private Xvfb and, like a server that
// refuses a new resolution, puts it back at 1920 x 1080 whenever it is resized. After 5 s of
// that (on a test clock) FreeRDP is started again at that size with "/smart-sizing".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "session/rdp/rdp_session.hpp"
#include "session/x11/x11_display.hpp"
#include "support/file_text.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

using namespace calv;
using calv::testing::file_text;
using calv::testing::wait_until;
using namespace std::chrono_literals;

namespace {

// Each run leaves its argument list in args-<n>.bin (NUL-separated), then becomes the window.
constexpr const char* kScript = R"sh(#!/bin/sh
d=$(dirname "$0")
if [ "$1" = /version ]; then echo "This is FreeRDP version 2.11.7 (2.11.7)"; exit 0; fi
echo run >> "$d/runs.txt"
n=$(wc -l < "$d/runs.txt" | tr -d ' ')
printf '%s\0' "$@" > "$d/args-$n.bin"
cat > /dev/null
exec "$d/window" "$@"
)sh";

std::vector<std::string> split_nul(const std::string& all) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t z; (z = all.find('\0', start)) != std::string::npos; start = z + 1)
    out.push_back(all.substr(start, z - start));
  return out;
}

class RdpFallBack : public ::testing::Test {
 protected:
  std::string dir;
  std::string saved_path;
  std::unique_ptr<calv::testing::TestXvfb> xvfb;
  void SetUp() override {
    xvfb = std::make_unique<calv::testing::TestXvfb>("2400x1400x24");
    if (!xvfb->present()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(xvfb->started());
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    char tmpl[] = "/tmp/calv-rdp-fallback-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::ofstream(dir + "/xfreerdp") << kScript;
    ::chmod((dir + "/xfreerdp").c_str(), 0755);
    ASSERT_EQ(::symlink(CALV_FAKE_FREERDP_WINDOW, (dir + "/window").c_str()), 0);
    if (const char* p = std::getenv("PATH")) saved_path = p;
    ::setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    if (!saved_path.empty()) ::setenv("PATH", saved_path.c_str(), 1);
    if (!dir.empty()) (void)std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::vector<std::string> args(int run) { return split_nul(file_text(fmt::format("{}/args-{}.bin", dir, run))); }
};

TEST_F(RdpFallBack, AServerKeepingItsResolutionRestartsFreeRdpWithScaling) {
  const XWindow root = X11Display::shared().root();
  ASSERT_NE(root, 0u);
  FakeClock clock;
  RdpLaunch l;
  l.host = "10.1.2.3";
  l.user = "alice";
  l.password = SecretString("pw");
  l.tab_width = 1280;
  l.tab_height = 720;
  auto made = rdp_command(true, root, l, clock);
  ASSERT_TRUE(made) << made.error();
  RdpSession& s = **made;
  ASSERT_TRUE(s.container());
  ASSERT_TRUE(s.awaiting_resolution());
  s.set_rect(RdpRect{0, 0, 1280, 720});
  ASSERT_TRUE(wait_until([&] {
    s.monitor();
    return s.window().has_value() || s.status().ended();
  })) << s.status().text;
  ASSERT_EQ(s.status().kind, RdpStatus::Kind::Active) << s.status().text;
  const XWindow first = *s.window();
  const pid_t first_pid = s.pid();

  // Given the tab's size, the window goes back to the server's; 5 s of that and FreeRDP is
  // started again. The test clock moves a second at each look.
  const std::string kept = "Le serveur garde sa résolution (1920×1080) : image mise à l'échelle…";
  ASSERT_TRUE(wait_until([&] {
    s.monitor();
    if (s.status().text == kept) return true;
    if (x11_window_size(first) == (XWindowSize{1920, 1080})) clock.advance(1s);
    return s.status().ended();
  })) << s.status().text;
  EXPECT_EQ(s.status().text, kept);
  EXPECT_EQ(s.status().kind, RdpStatus::Kind::Text);
  EXPECT_FALSE(s.awaiting_resolution());
  EXPECT_NE(s.pid(), first_pid);
  EXPECT_TRUE(wait_until([&] { return ::access(fmt::format("/proc/{}", first_pid).c_str(), F_OK) != 0; }))
      << "the first FreeRDP was killed";

  // The new window is found as the first was (its script has recorded its arguments by then).
  ASSERT_TRUE(wait_until([&] {
    s.monitor();
    return s.window().has_value() || s.status().ended();
  })) << s.status().text;
  ASSERT_EQ(s.status().kind, RdpStatus::Kind::Active) << s.status().text;
  EXPECT_EQ(x11_property_u32s(*s.window(), "_NET_WM_PID", 6 /* CARDINAL */),
            std::vector<std::uint32_t>{static_cast<std::uint32_t>(s.pid())})
      << "the window of the FreeRDP started again";
  // The first run followed the tab; the second keeps the server's size, scaled.
  const std::vector<std::string> one = args(1);
  ASSERT_GE(one.size(), 4u);
  EXPECT_NE(std::find(one.begin(), one.end(), "/size:1280x720"), one.end());
  EXPECT_NE(std::find(one.begin(), one.end(), "+dynamic-resolution"), one.end());
  std::vector<std::string> two = args(2);
  ASSERT_GE(two.size(), 3u);
  EXPECT_EQ(two.back(), "/from-stdin:force") << "the password still on standard input";
  two.pop_back();
  EXPECT_EQ(two[two.size() - 2], "/size:1920x1080");
  EXPECT_EQ(two.back(), "/smart-sizing");
  EXPECT_EQ(std::count_if(two.begin(), two.end(), [](const std::string& a) { return a.starts_with("/size:"); }), 1);
  EXPECT_EQ(std::find(two.begin(), two.end(), "+dynamic-resolution"), two.end());
  std::vector<std::string> rest_one = one, rest_two = two;
  std::erase_if(rest_one, [](const std::string& a) {
    return a.starts_with("/size:") || a == "+dynamic-resolution" || a == "/from-stdin:force";
  });
  std::erase_if(rest_two, [](const std::string& a) { return a.starts_with("/size:") || a == "/smart-sizing"; });
  EXPECT_EQ(rest_one, rest_two) << "everything else unchanged";

  // It takes the tab's size and keeps it.
  s.set_rect(RdpRect{0, 0, 1280, 720});
  EXPECT_EQ(x11_window_size(*s.window()), (XWindowSize{1280, 720}));
  clock.advance(10s);
  s.monitor();
  EXPECT_EQ(s.status().kind, RdpStatus::Kind::Active);
  EXPECT_EQ(file_text(dir + "/runs.txt"), "run\nrun\n") << "no third start";

  s.close();
  EXPECT_EQ(s.status().text, "Session fermée");
}

}  // namespace
