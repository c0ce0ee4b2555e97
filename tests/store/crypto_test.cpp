/*
 * Checks the key derivation, authenticated encryption, keyed hash, Base64 and random bytes that
 * the store builds on. Fixed vectors pin the exact output bytes, and libsodium, called directly,
 * serves as a second opinion where it offers the same function. The remaining tests cover
 * refusals: parameters out of range, altered ciphertext and Base64 that is not in its one accepted
 * form. Binary values pass through the small hex helpers, so that a failed comparison prints
 * readable text. The tests share no state, and those that call libsodium directly initialise it
 * first.
 */
#include "store/crypto.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

using namespace calv;

namespace {

// High half of the byte first: 0x1f gives digits[1] then digits[15], so "1f".
std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}
std::string hex(std::string_view s) {
  // Read as unsigned bytes: with a signed char, 0xbd would be negative and its shifted value would
  // index before the digits.
  return hex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
// Takes the digits in pairs and drops an odd one at the end, so "505" gives the single byte 0x50.
// A pair that does not start with a hex digit makes stoi throw, which fails the test.
std::string unhex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}
// Expects exactly 32 bytes. Fewer would leave zeros at the end of the key, and the copy has no
// bound of its own against more.
SecretKey key_from(std::string_view bytes) {
  std::array<std::uint8_t, 32> a{};
  std::copy(bytes.begin(), bytes.end(), a.begin());
  return SecretKey(a);
}

}  // namespace

// RFC 9106, section 5.3: Argon2id with secret and associated data.
TEST(Argon2id, Rfc9106TestVector) {
  // The lengths and fill bytes belong to the vector, and changing one changes the result. Its 32
  // KiB of memory is the least Argon2 allows for 4 lanes (8 KiB each) and lies far under the 8192
  // that kdf_within_bounds asks for, so argon2id_raw must not apply that floor.
  std::string password(32, '\x01'), salt(16, '\x02'), secret(8, '\x03'), ad(12, '\x04');
  auto key = argon2id_raw(password, as_bytes(salt), as_bytes(secret), as_bytes(ad), Kdf{32, 3, 4});
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(hex(key->data(), 32), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// libsodium's own Argon2id implementation (16-byte salt, one lane) must agree with ours.
TEST(Argon2id, AgreesWithLibsodiumPwhash) {
  // sodium_init returns 0 the first time and 1 when another test has already run it; only -1 is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  std::string salt = "0123456789abcdef";
  // An empty password, one with a two-byte UTF-8 character, and one longer than a 128-byte BLAKE2b
  // block.
  for (std::string pw : {std::string(""), std::string("mot de passe é"), std::string(200, 'x')}) {
    auto ours = derive_key(pw, as_bytes(salt), Kdf{});
    ASSERT_TRUE(ours);
    std::uint8_t theirs[32];
    // libsodium counts memory in bytes, hence the 1024: 2 passes over 19456 KiB on its single
    // lane, the same work as Kdf{}.
    ASSERT_EQ(crypto_pwhash(theirs, 32, pw.data(), pw.size(),
                            reinterpret_cast<const unsigned char*>(salt.data()), 2,
                            19456ull * 1024, crypto_pwhash_ALG_ARGON2ID13),
              0);
    EXPECT_EQ(hex(ours->data(), 32), hex(theirs, 32)) << pw;
  }
}

// The first row is wrong in three ways (no pass, no lane, 7-byte salt) and each of the next two
// mends one of them, so the message shows which check comes first.
TEST(Argon2id, ParameterChecksInOrder) {
  const std::string salt8 = "12345678", salt7 = "1234567";
  struct Case {
    Kdf kdf;
    std::string salt;
    const char* error;
  } cases[] = {
      {{8192, 0, 0}, salt7, "time cost is too small"},
      {{8192, 1, 0}, salt7, "not enough threads"},
      {{8192, 1, 1}, salt7, "salt is too short"},
      {{8192, 1, 1}, "", "salt is too short"},
  };
  for (const auto& c : cases) {
    auto r = derive_key("pw", as_bytes(c.salt), c.kdf);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // Eight bytes and several lanes are accepted (libsodium's own function could not).
  auto ok = derive_key("pw", as_bytes(salt8), Kdf{8192, 1, 4});
  // Only acceptance is checked here; the key itself has no expected value.
  EXPECT_TRUE(ok);
}

// Both ends of the memory range are included, 8192 KiB and 4194304 KiB (4 GiB), as are 64 passes
// and 16 lanes. Zero passes and zero lanes are within bounds here: derive_key refuses them later
// with its own message.
TEST(Argon2id, BoundsOfFileParameters) {
  EXPECT_TRUE(kdf_within_bounds(Kdf{}));
  EXPECT_TRUE(kdf_within_bounds(Kdf{8192, 64, 16}));
  EXPECT_TRUE(kdf_within_bounds(Kdf{4194304, 0, 0}));
  EXPECT_FALSE(kdf_within_bounds(Kdf{8191, 2, 1}));
  EXPECT_FALSE(kdf_within_bounds(Kdf{4194305, 2, 1}));
  EXPECT_FALSE(kdf_within_bounds(Kdf{19456, 65, 1}));
  EXPECT_FALSE(kdf_within_bounds(Kdf{19456, 2, 17}));
}

// draft-irtf-cfrg-xchacha, appendix A.3.1.
TEST(XChaCha20Poly1305, DraftTestVector) {
  const std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  const std::string ad = unhex("50515253c0c1c2c3c4c5c6c7");
  const SecretKey key =
      key_from(unhex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"));
  const std::string nonce = unhex("404142434445464748494a4b4c4d4e4f5051525354555657");
  // Ciphertext and tag in one string, as aead_seal returns them: the last piece, 32 digits, is the
  // 16-byte tag.
  const std::string expected =
      "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4e"
      "da7e39ae64c6708c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2"
      "383565d3fff921f9664c97637da9768812f615c68b13b52e"
      "c0875924c1c7987947deafd8780acf49";
  auto sealed = aead_seal(key, as_bytes(nonce), plain, as_bytes(ad));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(hex(*sealed), expected);
  auto opened = aead_open(key, as_bytes(nonce), *sealed, as_bytes(ad));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->view(), plain);
}

TEST(XChaCha20Poly1305, RefusesAlteredOrShortInput) {
  const SecretKey key = key_from(std::string(32, 'k'));
  const std::string nonce(24, 'n');
  auto sealed = aead_seal(key, as_bytes(nonce), "{\"entries\":[]}");
  ASSERT_TRUE(sealed);
  // The cipher adds no padding: 14 bytes of text, then the 16-byte tag.
  EXPECT_EQ(sealed->size(), 14u + 16u);
  // Steps of 7 over 30 bytes flip a bit at 0 and 7 in the ciphertext and at 14, 21 and 28 in the
  // tag, so both parts are covered.
  for (std::size_t i = 0; i < sealed->size(); i += 7) {
    std::string bad = *sealed;
    bad[i] ^= 1;
    EXPECT_FALSE(aead_open(key, as_bytes(nonce), bad)) << i;
  }
  // One byte less than a tag, so there is nothing to authenticate and the input must be refused
  // for its length.
  EXPECT_FALSE(aead_open(key, as_bytes(nonce), sealed->substr(0, 15)));
  EXPECT_FALSE(aead_open(key_from(std::string(32, 'K')), as_bytes(nonce), *sealed));
  // An empty plaintext is just the tag.
  auto empty = aead_seal(key, as_bytes(nonce), "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 16u);
  EXPECT_TRUE(aead_open(key, as_bytes(nonce), *empty));
}

// Expected value from Python: hashlib.blake2b(b"enregistrements", key=bytes(range(32)),
// digest_size=32).
TEST(KeyedBlake2b, MatchesPythonHashlib) {
  // Built byte by byte because the key starts with 0x00, where a string made from a plain literal
  // would end.
  std::string k;
  for (int i = 0; i < 32; ++i) k += static_cast<char>(i);
  SecretKey out = keyed_blake2b(key_from(k), "enregistrements");
  EXPECT_EQ(hex(out.data(), 32), "6defeeaaf5231be226a6f8329a5430836df5622b2bced958ec56d6a19b15295e");
}

TEST(Base64, EncodesStandardAlphabetWithPadding) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  // The bits 11111011 11111111 split into 62, 63 and 60 (two zero bits added), which gives '+',
  // '/' and '8': both characters that differ in the URL alphabet appear.
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
}

TEST(Base64, OwnEncoderAgreesWithLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  // Lengths 0 to 69 meet each remainder modulo 3, so no padding, one '=' and two '=' all occur
  // many times.
  for (std::size_t n = 0; n < 70; ++n) {
    const std::string bytes = random_bytes(n);
    std::string theirs(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(theirs.data(), theirs.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), n,
                      sodium_base64_VARIANT_ORIGINAL);
    // The length macro counts the terminating NUL, which must go before the comparison.
    theirs.pop_back();
    EXPECT_EQ(base64_encode(bytes), theirs) << n;
    // Starts with content, to show that the encoder appends and does not overwrite.
    SecretString appended("x");
    base64_encode_append(bytes, appended);
    EXPECT_EQ(appended.view(), "x" + theirs);
    EXPECT_EQ(base64_decode(theirs), bytes);
  }
}

// One text for each byte string. 'g' is 100000 and 'h' is 100001, so a lax decoder would read both
// "Zg==" and "Zh==" as "f"; the set bit that no byte uses makes the second one an error.
TEST(Base64, DecodesStrictly) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9vYmFy", true, "foobar"},
      {"+/8=", true, "\xfb\xff"},
      {"Zg", false, ""},         // padding missing
      {"Zg=", false, ""},        // padding short
      {"Zg===", false, ""},      // padding too long
      {"Zh==", false, ""},       // unused bits set
      {"Zm9=", false, ""},       // unused bits set
      {"Zm 9v", false, ""},      // white space
      {"Zm9v\n", false, ""},     // line break
      {"Zm9v====", false, ""},   // padding after a full group
      {"Zg==Zg==", false, ""},   // data after padding
      {"-_8=", false, ""},       // URL alphabet
      {"Zm9v!", false, ""},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok && r) {
      EXPECT_EQ(*r, c.bytes) << c.text;
    }
  }
  // Includes NUL and the bytes above 0x7f; 256 leaves a remainder of 1, so the text ends in "==".
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

// Two equal draws of 192 random bits are too unlikely to make this test fail by chance.
TEST(RandomBytes, FreshEachCall) {
  auto a = random_bytes(24), b = random_bytes(24);
  EXPECT_EQ(a.size(), 24u);
  EXPECT_NE(a, b);
}
