// Wake-on-LAN: the standard magic packet broadcast over UDP.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "base/result.hpp"
#include "model/helpers.hpp"

namespace calv {

inline constexpr std::size_t kMagicPacketSize = 102;

// Six bytes 0xFF, then the address 16 times in written order.
std::array<std::uint8_t, kMagicPacketSize> magic_packet(const MacAddress& mac);

// Sends the magic packet to 255.255.255.255 port 9, then port 7, from a broadcast-enabled
// UDP socket bound to 0.0.0.0 on any port. Success when at least one send went out; when
// both failed, the system's text of the second. Never waits: a send that would block fails.
Result<void> wake_on_lan(const MacAddress& mac);

// The same with the two sends made by `send` (socket, packet, port); for tests of how the
// two outcomes combine.
using MagicSendFn = std::function<Result<void>(int fd, std::span<const std::uint8_t> packet, std::uint16_t port)>;
Result<void> wake_on_lan_with(const MacAddress& mac, const MagicSendFn& send);

}  // namespace calv
