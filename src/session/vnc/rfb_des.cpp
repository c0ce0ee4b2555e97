/*
 * Computes the 16-byte answer to a VNC challenge: the password becomes one 8-byte key, and each
 * half of the challenge is encrypted separately under it. The key schedule and the key bytes are
 * wiped before the functions return.
 */
#include "session/vnc/rfb_des.hpp"

#include <nettle/des.h>

#include <algorithm>

#include "base/secret.hpp"

namespace calv {

namespace {

// Bit i moves to bit 7 - i, so 0x61 (0110 0001) becomes 0x86 (1000 0110). DES ignores the low bit
// of a key byte; after the reversal that is the character's top bit, so ASCII passwords lose
// nothing.
std::uint8_t reverse_bits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

}  // namespace

std::array<std::uint8_t, 8> rfb_des_encrypt_block(std::span<const std::uint8_t, 8> key,
                                                  std::span<const std::uint8_t, 8> block) {
  des_ctx ctx;
  // nettle flags the weak keys in its return value but schedules them all the same; the
  // protocol makes no exception for them.
  (void)des_set_key(&ctx, key.data());
  std::array<std::uint8_t, 8> out{};
  des_encrypt(&ctx, out.size(), out.data(), block.data());
  secure_zero(&ctx, sizeof ctx);
  return out;
}

std::array<std::uint8_t, 16> vnc_des_response(std::string_view password,
                                              std::span<const std::uint8_t, 16> challenge) {
  std::array<std::uint8_t, 8> key{};
  std::size_t n = std::min<std::size_t>(password.size(), key.size());
  for (std::size_t i = 0; i < n; ++i) key[i] = reverse_bits(static_cast<std::uint8_t>(password[i]));
  auto first = rfb_des_encrypt_block(key, challenge.first<8>());
  auto second = rfb_des_encrypt_block(key, challenge.last<8>());
  secure_zero(key.data(), key.size());
  std::array<std::uint8_t, 16> out{};
  std::copy(first.begin(), first.end(), out.begin());
  std::copy(second.begin(), second.end(), out.begin() + 8);
  return out;
}

}  // namespace calv
