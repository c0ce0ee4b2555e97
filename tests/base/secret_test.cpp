/*
 * Checks that SecretString and SecretKey work as plain values and leave zeros behind when a secret
 * shrinks, is cleared, is taken from a std::string or is moved. The tests read the memory itself,
 * including bytes past the current size.
 */
#include "base/secret.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using calv::SecretKey;
using calv::SecretString;

namespace {

bool all_zero(std::string_view raw) {
  return std::all_of(raw.begin(), raw.end(), [](char c) { return c == 0; });
}

}  // namespace

TEST(SecretString, EditsLikeAString) {
  SecretString s("abc");
  s.append("def");
  s.push_back('g');
  EXPECT_EQ(s.view(), "abcdefg");
  EXPECT_STREQ(s.c_str(), "abcdefg");
  s.resize(3);
  EXPECT_EQ(s.view(), "abc");
  s.resize(5);
  EXPECT_EQ(s.size(), 5u);
  EXPECT_EQ(s.view().substr(3), std::string_view("\0\0", 2));
  SecretString copy = s;
  EXPECT_EQ(copy, s);
  EXPECT_NE(copy.data(), s.data());
  s.assign(s.view().substr(1, 2));  // assigning from its own buffer
  EXPECT_EQ(s.view(), "bc");
}

TEST(SecretString, ShrinkAndClearZeroTheBuffer) {
  SecretString s("hunter2-secret");
  s.resize(4);
  // Only "hunt" is still in use; the bytes from index 4 on held the rest of the secret.
  EXPECT_TRUE(all_zero(s.raw_buffer_for_tests().substr(4)));
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(all_zero(s.raw_buffer_for_tests()));
}

TEST(SecretString, TakeZeroesTheSourceString) {
  std::string plain = "a fairly long password that is not inline";
  // Pointer and capacity are noted before the call, since plain is empty afterwards. At 41
  // characters the text is on the heap, and reading it through old needs plain to keep that block.
  const char* old = plain.data();
  std::size_t cap = plain.capacity();
  SecretString s = SecretString::take(plain);
  EXPECT_EQ(s.view(), "a fairly long password that is not inline");
  EXPECT_TRUE(plain.empty());
  EXPECT_TRUE(all_zero(std::string_view(old, cap)));
}

TEST(SecretString, SecureEquals) {
  SecretString s("pw");
  EXPECT_TRUE(s.secure_equals("pw"));
  EXPECT_FALSE(s.secure_equals("pW"));
  EXPECT_FALSE(s.secure_equals("pw2"));
  EXPECT_TRUE(SecretString().secure_equals(""));
}

TEST(SecretKey, MoveLeavesTheSourceZeroed) {
  std::array<std::uint8_t, 32> bytes;
  bytes.fill(0xAB);
  SecretKey a(bytes);
  SecretKey b = std::move(a);
  // Reading a after the move is deliberate: the key bytes must not stay in both objects.
  EXPECT_TRUE(std::all_of(a.data(), a.data() + 32, [](auto v) { return v == 0; }));
  EXPECT_TRUE(b.equals(SecretKey(bytes)));
  EXPECT_FALSE(b.equals(SecretKey()));
}
