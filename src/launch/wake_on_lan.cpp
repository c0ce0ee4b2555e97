/*
 * Builds a wake-up packet for a MAC address and broadcasts it over IPv4 UDP to ports 9 and 7. The
 * sending step is passed in as a function, so the socket setup and the success rule stay the same
 * whichever sender is used. Success means a send was accepted, not that the machine woke.
 */
#include "launch/wake_on_lan.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "base/fd.hpp"
#include "base/os_error.hpp"

namespace calv {

namespace {

Result<void> send_broadcast(int fd, std::span<const std::uint8_t> packet, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  // Not waiting keeps the interface thread free even when the socket's buffer is full.
  ssize_t n = ::sendto(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (n < 0) return fail(last_os_error_text());
  return {};
}

}  // namespace

std::array<std::uint8_t, kMagicPacketSize> magic_packet(const MacAddress& mac) {
  std::array<std::uint8_t, kMagicPacketSize> p{};
  std::fill_n(p.begin(), 6, std::uint8_t{0xFF});
  // Copy i starts at byte 6 + i * 6, so the last one (i = 15) fills bytes 96 to 101.
  for (std::size_t i = 0; i < 16; ++i) std::copy(mac.begin(), mac.end(), p.begin() + 6 + i * 6);
  return p;
}

Result<void> wake_on_lan_with(const MacAddress& mac, const MagicSendFn& send) {
  const auto packet = magic_packet(mac);
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(last_os_error_text());
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = 0;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return fail(last_os_error_text());
  int on = 1;
  // Without SO_BROADCAST the kernel refuses a send to the broadcast address.
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return fail(last_os_error_text());
  auto first = send(fd.get(), packet, 9);
  auto second = send(fd.get(), packet, 7);
  // Both ports are tried even when the first send fails, and one success is enough. If both fail,
  // the second error is returned.
  if (first || second) return {};
  return second;
}

Result<void> wake_on_lan(const MacAddress& mac) { return wake_on_lan_with(mac, send_broadcast); }

}  // namespace calv
