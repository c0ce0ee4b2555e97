// VNC authentication: the server's 16-byte challenge encrypted with DES under a key made from
// the password. DES itself is nettle's.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace calv {

// The key is the password's first 8 bytes (zero-padded), each byte's bit order reversed; the
// challenge is encrypted as two ECB blocks.
std::array<std::uint8_t, 16> vnc_des_response(std::string_view password,
                                              std::span<const std::uint8_t, 16> challenge);

// One DES block (FIPS 46-3) under an 8-byte key whose parity bits are ignored.
std::array<std::uint8_t, 8> rfb_des_encrypt_block(std::span<const std::uint8_t, 8> key,
                                                  std::span<const std::uint8_t, 8> block);

}  // namespace calv
