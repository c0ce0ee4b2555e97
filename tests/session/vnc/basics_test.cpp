// The reader's primitives over fragmented bytes, the client message layouts and DES.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "rfb_script.hpp"
#include "session/vnc/rfb_client_messages.hpp"
#include "session/vnc/rfb_des.hpp"
#include "session/vnc/rfb_stream.hpp"

using namespace calv;
using calv::test::Bytes;

namespace {

// Built from the iterator range, so the zero bytes inside a message are kept and compared.
std::string str(const VncMessage& m) { return {m.begin(), m.end()}; }

// Writes the high nibble first in upper-case digits, the form of the expected strings, since the
// comparisons are made on text: 0x3F gives "3F".
std::string hex(std::span<const std::uint8_t> b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (auto c : b) s += {digits[c >> 4], digits[c & 15]};
  return s;
}

std::vector<std::uint8_t> unhex(std::string_view h) {
  std::vector<std::uint8_t> v;
  // Takes two digits at a time, so an odd digit at the end is dropped; std::stoi throws if a pair
  // does not start with a hex digit.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) v.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return v;
}

}  // namespace

TEST(RfbReader, IntegersAcrossEveryFragmentBoundary) {
  // Twelve bytes in all. A cut of 2 parts the 0x12 from the 0x34 of the 16-bit value, and the cuts
  // 0 and 12 fall at the very ends.
  const std::string bytes = Bytes().u8(0xAB).u16(0x1234).u32(0xDEADBEEF).s32(-223).u8(7);
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
      RfbMemorySource src(bytes, {cut}, piece);
      RfbReader in(src);
      SCOPED_TRACE(cut);
      EXPECT_EQ(in.read_u8().value(), 0xAB);
      EXPECT_EQ(in.read_u16_be().value(), 0x1234);
      EXPECT_EQ(in.read_u32_be().value(), 0xDEADBEEFu);
      EXPECT_EQ(in.read_s32_be().value(), -223);
      EXPECT_EQ(in.read_u8().value(), 7);
      // The twelve bytes are used up, so one more read must fail with an error and not return a
      // stale byte.
      auto end = in.read_u8();
      ASSERT_FALSE(end);
      EXPECT_EQ(end.error(), "failed to fill whole buffer");
    }
  }
}

TEST(RfbReader, ShortReadsAndDiscards) {
  RfbMemorySource src("abc", {}, 1);
  RfbReader in(src);
  // Four bytes asked of three: the result is an error, not a shorter vector.
  auto v = in.read_exact_vec(4);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "failed to fill whole buffer");

  // Discarding more than the buffer holds, in small source pieces, keeps the stream in step.
  std::string big(200000, 'x');
  // The marker sits at offset 200000. As 200000 = 257 × 777 + 311, the discard has to stop in the
  // middle of a source piece; one byte too many or too few would miss the "Z".
  big += "Z";
  RfbMemorySource src2(big, {}, 777);
  RfbReader in2(src2);
  ASSERT_TRUE(in2.discard(200000));
  EXPECT_EQ(in2.read_u8().value(), 'Z');
  EXPECT_FALSE(in2.discard(1));
}

TEST(RfbReader, RfbStrings) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
    std::size_t left;  // bytes still unread afterwards
  };
  const std::string long_text(4096, 'n');
  const std::string max_text(4095, 'm');
  // The texts of 4095 and 4096 bytes stand on either side of the limit. The 0xFF literal is split
  // in two because the "b" after it would otherwise be read as another hex digit of the escape.
  const std::vector<Case> cases = {
      {"plain", Bytes().str("Mauvais mot de passe"), "Mauvais mot de passe", 0},
      {"empty", Bytes().str(""), "", 0},
      {"invalid UTF-8 replaced", Bytes().str("a\xFF" "b"), "a\xEF\xBF\xBD" "b", 0},
      {"4095 bytes kept", Bytes().str(max_text), max_text, 0},
      {"longer than 4095: empty, bytes left unread", Bytes().str(long_text), "", 4096},
      {"length cut short (a failed read consumes nothing)", Bytes().u16(0), "", 2},
      {"text cut short", Bytes().u32(10).raw("abc"), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pieces of three bytes make the four-byte length straddle two of them.
    RfbMemorySource src(c.bytes, {}, 3);
    RfbReader in(src);
    // The call returns plain text with no error, so a failure shows only as an empty string; the
    // count of bytes left tells the failures apart. A length cut short leaves its 2 bytes, while a
    // text cut short has used up its 3.
    EXPECT_EQ(in.read_rfb_string(), c.text);
    std::size_t left = 0;
    while (in.read_u8()) ++left;
    EXPECT_EQ(left, c.left);
  }
}

TEST(RfbClientMessages, Layouts) {
  struct Case {
    const char* what;
    VncMessage message;
    std::string bytes;
  };
  // Multi-byte fields are big-endian: 1920 is 7, 128 (7 × 256 + 128) and 1080 is 4, 56. The last
  // encoding, FF FF FF 21, is -223 in two's complement. In the pointer message the buttons come
  // before the coordinates.
  const std::vector<Case> cases = {
      {"set pixel format", vnc_set_pixel_format(),
       Bytes().bytes({0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0})},
      {"set encodings", vnc_set_encodings(),
       Bytes().bytes({2, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x21})},
      {"full update request", vnc_update_request(false, 1920, 1080), Bytes().bytes({3, 0, 0, 0, 0, 0, 7, 128, 4, 56})},
      {"incremental update request", vnc_update_request(true, 8192, 1), Bytes().bytes({3, 1, 0, 0, 0, 0, 32, 0, 0, 1})},
      {"key down", vnc_key_event(true, 0xFFE3), Bytes().bytes({4, 1, 0, 0, 0, 0, 0xFF, 0xE3})},
      {"key up, unicode keysym", vnc_key_event(false, 0x010020AC), Bytes().bytes({4, 0, 0, 0, 1, 0, 0x20, 0xAC})},
      {"pointer", vnc_pointer_event(65535, 258, 9), Bytes().bytes({5, 9, 255, 255, 1, 2})},
      {"cut text", vnc_client_cut_text("caf\xE9"), Bytes().bytes({6, 0, 0, 0, 0, 0, 0, 4}).raw("caf\xE9")},
      {"empty cut text", vnc_client_cut_text(""), Bytes().bytes({6, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) EXPECT_EQ(str(c.message), c.bytes) << c.what;
}

// Known answers of the Data Encryption Standard (FIPS 46-3; the first from FIPS 81's example,
// the others from NIST SP 800-17's variable-plaintext and variable-key tables).
TEST(RfbDes, FipsKnownAnswers) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  // The single set bits lie at both ends of the block and of the key, where a slip in bit
  // numbering shows. DES does not use the lowest bit of a key byte, so 02 is the last key bit with
  // an effect.
  const Case cases[] = {
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
      {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
      {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
      {"0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
  };
  for (const Case& c : cases) {
    // The fixed-size spans below own nothing and do not check the length, so each literal must
    // give 8 bytes and the vectors must outlive the call.
    auto key = unhex(c.key), plain = unhex(c.plain);
    auto out = rfb_des_encrypt_block(std::span<const std::uint8_t, 8>(key.data(), 8),
                                     std::span<const std::uint8_t, 8>(plain.data(), 8));
    EXPECT_EQ(hex(out), c.cipher) << c.key << " " << c.plain;
  }
}

TEST(RfbDes, VncResponseKeyFromPassword) {
  // The key bytes are the password's with their bit order reversed: 0x01 0x23 ... comes from
  // the password bytes 0x80 0xC4 0xA2 0xE6 0x91 0xD5 0xB3 0xF7.
  const std::string password = "\x80\xC4\xA2\xE6\x91\xD5\xB3\xF7";
  // Both halves are the same block, and the response repeats the same 8 bytes: each half is
  // encrypted on its own, without chaining. They are also the first known answer above.
  auto challenge = unhex("4E6F7720697320744E6F772069732074");
  auto r = vnc_des_response(password, std::span<const std::uint8_t, 16>(challenge.data(), 16));
  EXPECT_EQ(hex(r), "3FA40E8A984D48153FA40E8A984D4815");

  // Only the first 8 bytes count; shorter passwords are padded with zero bytes.
  auto resp = [&](std::string_view pw) {
    return hex(vnc_des_response(pw, std::span<const std::uint8_t, 16>(challenge.data(), 16)));
  };
  // "douze-le" is exactly 8 bytes, so the longer password adds nothing.
  EXPECT_EQ(resp("douze-lettre"), resp("douze-le"));
  // The eighth byte does count: "e" and "a" differ in bit 0x04, which becomes 0x20 once reversed,
  // a bit that DES uses.
  EXPECT_NE(resp("douze-le"), resp("douze-la"));
  // The length is given because a view made from the literal alone would end at the first zero
  // byte.
  EXPECT_EQ(resp("abc"), resp(std::string_view("abc\0\0\0\0\0", 8)));
  // The 0x61 of "a" becomes the key byte 0x86: the same block as the raw key 86 00 ... 00.
  auto key = unhex("8600000000000000");
  auto first = rfb_des_encrypt_block(std::span<const std::uint8_t, 8>(key.data(), 8),
                                     std::span<const std::uint8_t, 8>(challenge.data(), 8));
  // Sixteen hex digits are the first 8-byte block of the response.
  EXPECT_EQ(resp("a").substr(0, 16), hex(first));
}
