// Without a reachable X server every helper gives its empty result at once, through the
// process-wide connection as the program uses it (each case in a probe process of its own,
// since that connection is opened once per process). The time bound only catches a hang;
// the benchmark measures the real cost.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/fd.hpp"
#include "x11_peer.hpp"

namespace fs = std::filesystem;
using calv::testing::Probe;
using calv::testing::expect_all_empty;

namespace {

// A display number with neither a server nor a socket.
int free_display_number() {
  for (int n = 600; n < 900; ++n) {
    if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
        !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
      return n;
  }
  return -1;
}

}  // namespace

TEST(X11NoServer, EveryHelperGivesItsEmptyResultAtOnce) {
  int n = free_display_number();
  ASSERT_GE(n, 0);
  // A socket file left by a server that died: connecting is refused.
  int stale_n = free_display_number() + 1;
  ::mkdir("/tmp/.X11-unix", 01777);
  std::string stale_path = "/tmp/.X11-unix/X" + std::to_string(stale_n);
  calv::UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", stale_path.c_str());
  bool have_stale = !fs::exists(stale_path) &&
                    ::bind(stale.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;

  struct Case {
    std::string what;
    std::optional<std::string> display;
  };
  std::vector<Case> cases = {
      {"DISPLAY unset", std::nullopt},
      {"DISPLAY empty", ""},
      {"no server on the display", ":" + std::to_string(n)},
      {"no server, screen 1", ":" + std::to_string(n) + ".1"},
      {"malformed DISPLAY", "not a display"},
  };
  if (have_stale) cases.push_back({"stale socket of a dead server", ":" + std::to_string(stale_n)});

  for (const auto& c : cases) {
    Probe probe({"1234", "prefix"}, {{"DISPLAY", c.display}, {"XAUTHORITY", "/nonexistent"}});
    auto round = probe.read_round();
    ASSERT_TRUE(round) << c.what << ": the probe hung or failed";
    expect_all_empty(*round, c.what);
  }
  if (have_stale) ::unlink(stale_path.c_str());
}
