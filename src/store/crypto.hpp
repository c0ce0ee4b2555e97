// The cryptographic building blocks of the data file: Argon2id key derivation,
// XChaCha20-Poly1305 sealing, keyed BLAKE2b, strict Base64 and random bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret.hpp"

namespace calv {

// Argon2id parameters stored with an encrypted file.
struct Kdf {
  std::uint32_t m_kib = 19456;  // memory cost in KiB
  std::uint32_t t = 2;          // passes
  std::uint32_t p = 1;          // lanes
  friend bool operator==(const Kdf&, const Kdf&) = default;
};

// Bounds a file's own parameters must respect before we spend memory and time on them.
bool kdf_within_bounds(const Kdf& kdf) noexcept;

inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 24;
inline constexpr std::size_t kTagSize = 16;

using Bytes = std::span<const std::uint8_t>;
inline Bytes as_bytes(std::string_view s) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The checks derive_key makes before any work: t, then p, then the salt length, with the
// texts of the file format's readers. Cheap; lets a reader refuse a file before deriving.
Result<void> check_derivation_inputs(Bytes salt, const Kdf& kdf);

// Argon2id (RFC 9106, version 0x13), 32-byte output, no secret, no associated data.
// Makes the checks of check_derivation_inputs first.
Result<SecretKey> derive_key(std::string_view password, Bytes salt, const Kdf& kdf);

// The Argon2id computation behind derive_key, with the optional secret and associated data
// that the data file never uses (they let the RFC's own test vector be checked).
Result<SecretKey> argon2id_raw(std::string_view password, Bytes salt, Bytes secret, Bytes ad,
                               const Kdf& kdf);

// Bytes from the system's cryptographic random source. libsodium aborts the process when
// the source cannot deliver, so a weak salt, nonce or key is never used.
std::string random_bytes(std::size_t n);

// XChaCha20-Poly1305 with empty associated data: ciphertext followed by the 16-byte tag.
// Empty optional when the message is too long for the cipher.
std::optional<std::string> aead_seal(const SecretKey& key, Bytes nonce, std::string_view plain,
                                     Bytes ad = {});
// The same into `out`, whose buffer is reused (a save seals tens of megabytes each time).
// False, `out` empty, when the message is too long or the nonce malformed.
bool aead_seal_into(const SecretKey& key, Bytes nonce, std::string_view plain, std::string& out, Bytes ad = {});
// The plaintext, or nothing when the input is shorter than the tag or does not authenticate.
std::optional<SecretString> aead_open(const SecretKey& key, Bytes nonce, std::string_view sealed,
                                     Bytes ad = {});

// Keyed BLAKE2b (RFC 7693) with a 32-byte digest.
SecretKey keyed_blake2b(const SecretKey& key, std::string_view message);

// Standard alphabet with "=" padding. Table-driven: what we encode (salts, nonces and
// ciphertext) is public, and a data file of several megabytes must encode in milliseconds.
std::string base64_encode(std::string_view bytes);
// The same, appended to a SecretString (the payload member of an envelope).
void base64_encode_append(std::string_view bytes, SecretString& out);
// Strict: canonical padding, zero unused bits, no white space; nothing otherwise.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace calv
