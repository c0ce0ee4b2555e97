// The Wake-on-LAN packet, byte for byte, received on ports 9 and 7 of the broadcast address
// inside a network namespace of the test's own (its own loopback, a broadcast route on it),
// and how the outcomes of the two sends combine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/fd.hpp"
#include "launch/wake_on_lan.hpp"

namespace calv {
namespace {

// The six bytes all differ, so a swapped, dropped or repeated byte changes the comparison with the
// expected packet.
const MacAddress kMac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// Builds the reference without calling magic_packet, so the two are compared as independent
// results: 6 bytes of 0xFF, then the address 16 times, which gives 6 + 16 * 6 = 102 bytes.
std::vector<std::uint8_t> expected_packet() {
  std::vector<std::uint8_t> p(6, 0xFF);
  for (int i = 0; i < 16; ++i) p.insert(p.end(), kMac.begin(), kMac.end());
  return p;
}

TEST(WakeOnLan, MagicPacketBytes) {
  auto p = magic_packet(kMac);
  ASSERT_EQ(p.size(), 102u);
  EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.end()), expected_packet());
}

TEST(WakeOnLan, PortSevenDecidesWhenBothFail) {
  struct Case {
    bool nine_ok, seven_ok;
    std::optional<std::string> error;
  };
  // An error comes back only when both sends fail, and it is then the one of port 7. With port 9
  // sent and port 7 failed, the third row, the result is still a success.
  const Case cases[] = {
      {true, true, std::nullopt},
      {false, true, std::nullopt},
      {true, false, std::nullopt},
      {false, false, "échec port 7"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> ports;
    // Stands in for the real send, so nothing goes out. The check on fd shows that a socket is
    // already open when the sender is called, and both calls must get the same complete packet.
    auto r = wake_on_lan_with(kMac, [&](int fd, std::span<const std::uint8_t> packet, std::uint16_t port) -> Result<void> {
      EXPECT_GE(fd, 0);
      EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.end()), expected_packet());
      ports.push_back(port);
      if (port == 9 ? c.nine_ok : c.seven_ok) return {};
      return fail("échec port " + std::to_string(port));
    });
    EXPECT_EQ(ports, (std::vector<std::uint16_t>{9, 7})) << "port 7 is tried whatever port 9 gave";
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r.has_value());
    }
  }
}

// Ports 7 and 9 are below 1024, so binding them normally needs privilege; the root mapping of
// unshare -r gives it inside the namespace. A failed bind is recorded but does not stop the test,
// since a function that returns a value cannot use ASSERT.
UniqueFd udp_listener(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
  return fd;
}

// Waits at most 10 seconds for one datagram. A timeout or an error gives an empty vector, which
// can never equal the 102 bytes, and the 2048-byte buffer lets a packet that is too long show up
// as such.
std::vector<std::uint8_t> receive(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 10000) != 1) return {};
  std::vector<std::uint8_t> buf(2048);
  ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
  buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return buf;
}

// Runs only inside the namespace that the test below makes.
TEST(WakeOnLanNs, DISABLED_ReceivedOnNineAndSevenThenBothFail) {
  // Both listeners are bound before the send, because a datagram for a port without a socket is
  // dropped, not kept.
  UniqueFd nine = udp_listener(9), seven = udp_listener(7);
  auto sent = wake_on_lan(kMac);
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_EQ(receive(nine.get()), expected_packet());
  EXPECT_EQ(receive(seven.get()), expected_packet());

  // Without the loopback there is no route to the broadcast address: both sends fail.
  ASSERT_EQ(std::system("ip link set lo down"), 0);
  auto failed = wake_on_lan(kMac);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Network is unreachable (os error 101)");
}

TEST(WakeOnLan, PacketReceivedInANetworkNamespace) {
  // Tries the same unshare options on a harmless command first, so a machine that forbids
  // namespaces skips the test and does not fail it.
  if (std::system("unshare -rn true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user and network namespaces here";
  // readlink writes no terminating zero, hence the one byte kept free for the line that adds it.
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  // The path of this very binary follows the script as an argument, so the shell sees it as $0.
  // With exec the test process replaces the shell, and its exit status is what std::system
  // returns.
  const std::string cmd =
      "unshare -rn sh -c 'ip link set lo up && "
      "ip route add broadcast 255.255.255.255 dev lo table local scope link src 127.0.0.1 && "
      "exec \"$0\" --gtest_also_run_disabled_tests "
      "--gtest_filter=WakeOnLanNs.DISABLED_ReceivedOnNineAndSevenThenBothFail' '" +
      std::string(self) + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace
}  // namespace calv
