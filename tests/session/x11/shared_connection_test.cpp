// The process-wide connection behind the free functions, in a probe process of its own:
// opened on DISPLAY by the first call, working while the server runs, and giving empty
// results at once after the server is gone; absent when DISPLAY names a screen the server
// does not have.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <map>

#include "base/signals.hpp"
#include "support/xvfb.hpp"
#include "x11_peer.hpp"

using namespace calv::testing;

namespace {

std::map<std::string, std::string> results(const Probe::Round& round) {
  std::map<std::string, std::string> m;
  for (const auto& [name, line] : round) m[name] = line.result;
  return m;
}

}  // namespace

TEST(X11SharedConnection, WorksOnDisplayThenEmptyOnceTheServerIsGone) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  calv::ignore_sigpipe();
  auto xvfb = std::make_unique<TestXvfb>();
  ASSERT_TRUE(xvfb->started());
  auto peer = std::make_unique<Peer>(xvfb->display());
  ASSERT_TRUE(peer->ok());
  xcb_window_t w = peer->create({.width = 120, .height = 80, .background = 0x112233, .net_wm_name = "Sonde partagée"});
  ASSERT_TRUE(peer->wait_viewable(w));

  Probe probe({fmt::format("{:x}", w), "SONDE", "--again"}, {{"DISPLAY", xvfb->display()}});
  auto first = probe.read_round();
  ASSERT_TRUE(first) << "the probe hung or failed";
  auto r = results(*first);
  EXPECT_EQ(r["intern_atom"], "39");
  EXPECT_EQ(r["find_window"], std::to_string(w));
  EXPECT_EQ(r["window_title"], "'Sonde partagée'");
  EXPECT_EQ(r["is_viewable"], "true");
  EXPECT_EQ(r["window_exists"], "true");
  EXPECT_EQ(r["window_size"], "120x80");
  EXPECT_EQ(r["capture_window"], "120x80");
  EXPECT_NE(r["create_child_window"], "none");
  EXPECT_NE(r["query_pointer"], "none");
  EXPECT_NE(r["screen_saver_query"], "none");
  EXPECT_EQ(r["windows_of_pid"], "none");

  peer.reset();
  xvfb.reset();
  probe.go_on();
  auto second = probe.read_round();
  ASSERT_TRUE(second) << "the probe hung or failed once the server was gone";
  expect_all_empty(*second, "server gone");
}

TEST(X11SharedConnection, AbsentWhenTheScreenIsMissing) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  TestXvfb xvfb;
  ASSERT_TRUE(xvfb.started());
  Probe probe({"1", ""}, {{"DISPLAY", xvfb.display() + ".3"}});
  auto round = probe.read_round();
  ASSERT_TRUE(round) << "the probe hung or failed";
  expect_all_empty(*round, "screen 3 of a one-screen server");
}
