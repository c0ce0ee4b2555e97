/*
 * Derives keys from passwords with libargon2, and uses libsodium to seal and open data, compute
 * keyed hashes, draw random bytes and decode base64. derive_key checks its inputs and passes them
 * to argon2id_raw, whose key fits the sealing and hashing functions. The functions that call
 * libsodium start with ensure_sodium, because the library must be initialised first; failures come
 * back as a Result text, an empty optional or false.
 */
#include "store/crypto.hpp"

#include <argon2.h>
#include <sodium.h>

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

namespace calv {

namespace {

// Concurrent first callers wait for the one initialising. sodium_init returns 1 when the library
// was already set up, which is accepted.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without a working library there is no safe way on: no random source, no cipher.
    if (sodium_init() < 0) std::abort();
  });
}

}  // namespace

// Memory may range from 8192 KiB (8 MiB) to 4194304 KiB (4 GiB). Zero for t or p passes here and
// is refused by check_derivation_inputs; derive_key does not apply these bounds, so the caller has
// to.
bool kdf_within_bounds(const Kdf& kdf) noexcept {
  return kdf.m_kib >= 8192 && kdf.m_kib <= 4194304 && kdf.t <= 64 && kdf.p <= 16;
}

Result<void> check_derivation_inputs(Bytes salt, const Kdf& kdf) {
  if (kdf.t == 0) return fail("time cost is too small");
  if (kdf.p == 0) return fail("not enough threads");
  if (salt.size() < 8) return fail("salt is too short");
  return {};
}

Result<SecretKey> derive_key(std::string_view password, Bytes salt, const Kdf& kdf) {
  if (auto ok = check_derivation_inputs(salt, kdf); !ok) return fail(ok.error());
  return argon2id_raw(password, salt, {}, {}, kdf);
}

Result<SecretKey> argon2id_raw(std::string_view password, Bytes salt, Bytes secret, Bytes ad,
                               const Kdf& kdf) {
  SecretKey key;
  argon2_context ctx{};
  ctx.out = key.data();
  ctx.outlen = static_cast<std::uint32_t>(key.size());
  // libargon2 takes non-const pointers but only reads the inputs.
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  // An absent secret or associated data is passed as a null pointer with length 0.
  ctx.secret = secret.empty() ? nullptr : const_cast<std::uint8_t*>(secret.data());
  ctx.secretlen = static_cast<std::uint32_t>(secret.size());
  ctx.ad = ad.empty() ? nullptr : const_cast<std::uint8_t*>(ad.data());
  ctx.adlen = static_cast<std::uint32_t>(ad.size());
  ctx.t_cost = kdf.t;
  ctx.m_cost = kdf.m_kib;
  // The number of lanes is part of the result, so another value gives another key; the number of
  // threads affects only speed.
  ctx.lanes = kdf.p;
  ctx.threads = kdf.p;
  // The version also enters the hash: changing it would derive different keys from the same
  // passwords.
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;  // the library wipes its own memory blocks
  int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) {
    key.wipe();
    if (rc == ARGON2_MEMORY_ALLOCATION_ERROR)
      return fail(fmt::format("Mémoire insuffisante pour dériver la clé ({} Kio)", kdf.m_kib));
    return fail(fmt::format("Dérivation de clé impossible : {}", argon2_error_message(rc)));
  }
  return key;
}

std::string random_bytes(std::size_t n) {
  ensure_sodium();
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

// The sealed text is the ciphertext followed by the tag; `ad` is authenticated but not stored in
// it. A nonce must not be used twice with the same key. `plain` must not view `out`, which is
// cleared first and stays empty on failure.
bool aead_seal_into(const SecretKey& key, Bytes nonce, std::string_view plain, std::string& out, Bytes ad) {
  ensure_sodium();
  out.clear();
  if (nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES) return false;
  // The tag size is subtracted from the limit rather than added to the length, so the comparison
  // cannot wrap around.
  if (plain.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX - kTagSize) return false;
  // Every byte is written by the cipher: the buffer is not cleared first.
  int rc = 0;
  out.resize_and_overwrite(plain.size() + kTagSize, [&](char* buf, std::size_t) {
    unsigned long long out_len = 0;
    rc = crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(buf), &out_len,
                                                    reinterpret_cast<const unsigned char*>(plain.data()),
                                                    plain.size(), ad.data(), ad.size(), nullptr, nonce.data(),
                                                    key.data());
    // The returned count becomes the string's length, so a failed encryption leaves it empty.
    return rc == 0 ? static_cast<std::size_t>(out_len) : std::size_t{0};
  });
  return rc == 0;
}

std::optional<std::string> aead_seal(const SecretKey& key, Bytes nonce, std::string_view plain,
                                     Bytes ad) {
  std::string out;
  if (!aead_seal_into(key, nonce, plain, out, ad)) return std::nullopt;
  return out;
}

std::optional<SecretString> aead_open(const SecretKey& key, Bytes nonce, std::string_view sealed,
                                     Bytes ad) {
  ensure_sodium();
  if (nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES) return std::nullopt;
  if (sealed.size() < kTagSize) return std::nullopt;
  SecretString plain;
  plain.resize(sealed.size() - kTagSize);
  unsigned long long plain_len = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(plain.data()), &plain_len, nullptr,
      reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(), ad.data(), ad.size(),
      nonce.data(), key.data());
  // A wrong key, nonce or `ad` and altered bytes all end here alike. A sealed empty text instead
  // returns an optional holding an empty string.
  if (rc != 0) return std::nullopt;
  plain.resize(plain_len);
  return plain;
}

SecretKey keyed_blake2b(const SecretKey& key, std::string_view message) {
  ensure_sodium();
  SecretKey out;
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(message.data()),
                     message.size(), key.data(), key.size());
  return out;
}

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Rounds up to whole groups of three bytes: 0 gives 0, 1 and 3 give 4, 4 gives 8.
std::size_t b64_len(std::size_t n) { return (n + 2) / 3 * 4; }

// `out` must have room for b64_len(bytes.size()) characters; no terminating null is written.
void b64_write(std::string_view bytes, char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  for (; i + 3 <= n; i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and is written as "TWFu".
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = kB64[v >> 18];
    *out++ = kB64[(v >> 12) & 63];
    *out++ = kB64[(v >> 6) & 63];
    *out++ = kB64[v & 63];
  }
  // One or two bytes are left over, with the missing low bits as zero: "M" becomes "TQ==" and "Ma"
  // becomes "TWE=".
  if (i < n) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (i + 1 < n) v |= std::uint32_t{in[i + 1]} << 8;
    *out++ = kB64[v >> 18];
    *out++ = kB64[(v >> 12) & 63];
    *out++ = i + 1 < n ? kB64[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out(b64_len(bytes.size()), '\0');
  b64_write(bytes, out.data());
  return out;
}

// Encodes straight into the SecretString, so the text never passes through an ordinary string.
// `bytes` must not view `out`, because the resize may move its buffer.
void base64_encode_append(std::string_view bytes, SecretString& out) {
  const std::size_t at = out.size();
  out.resize(at + b64_len(bytes.size()));
  b64_write(bytes, out.data() + at);
}

std::optional<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  // libsodium checks the alphabet, the padding and the unused bits; the length and the end
  // position are checked here so that nothing may follow the padding.
  if (text.size() % 4 != 0) return std::nullopt;
  // Sized for the case without padding and cut to the real length afterwards: "TQ==" reserves 3
  // bytes and keeps 1.
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t out_len = 0;
  const char* end = nullptr;
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                             text.data(), text.size(), nullptr, &out_len, &end,
                             sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0 || end != text.data() + text.size()) return std::nullopt;
  out.resize(out_len);
  return out;
}

}  // namespace calv
