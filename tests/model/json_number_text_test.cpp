// Number texts: how floats are named in failure texts, how the writer spells 32-bit floats,
// and how number texts become doubles and 32-bit floats.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "model/json_number_text.hpp"

namespace calv::json {
namespace {

TEST(JsonNumberText, DoublesInMessages) {
  struct {
    double v;
    const char* text;
  } cases[] = {
      {22.0, "22.0"},         {0.05, "0.05"},      {1e-5, "0.00001"},
      {1e-6, "1e-6"},         {1e15, "1000000000000000.0"}, {1e16, "1e16"},
      {1.5e300, "1.5e300"},   {-0.0, "-0.0"},      {123456.789, "123456.789"},
      {1.8446744073709552e19, "1.8446744073709552e19"}, {-2.5e-7, "-2.5e-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest_double_text(c.v), c.text) << c.v;
}

TEST(JsonNumberText, FloatsAsWritten) {
  struct {
    float v;
    const char* text;
  } cases[] = {
      {14.0f, "14.0"}, {0.0f, "0.0"},       {-0.0f, "-0.0"},         {1.25f, "1.25"},
      {0.1f, "0.1"},   {1e10f, "10000000000.0"}, {1.0f / 3, "0.33333334"}, {3e-39f, "3e-39"},
      {100.0f, "100.0"}, {std::numeric_limits<float>::max(), "3.4028235e38"},
      // Plain notation up to 13 digits before the point and 5 zeros after it.
      {4294967296.0f, "4294967300.0"}, {1e12f, "1000000000000.0"}, {1e13f, "1e13"},
      {1.5e13f, "1.5e13"}, {1e-5f, "0.00001"}, {1.5e-6f, "0.0000015"}, {1e-7f, "1e-7"},
      {-1.2345679e29f, "-1.2345679e29"},
  };
  char buf[40];
  for (const auto& c : cases) EXPECT_EQ(std::string(buf, f32_text(c.v, buf)), c.text) << c.v;
}

TEST(JsonNumberText, TextToDouble) {
  bool overflow = false;
  EXPECT_EQ(decimal_text_to_double("0.1", overflow), 0.1);
  EXPECT_FALSE(overflow);
  EXPECT_EQ(decimal_text_to_double("-12.5E+2", overflow), -1250.0);
  EXPECT_EQ(decimal_text_to_double("4.9e-324", overflow), std::numeric_limits<double>::denorm_min());
  EXPECT_FALSE(overflow);
  double z = decimal_text_to_double("-1e-400", overflow);
  EXPECT_EQ(z, 0.0);
  EXPECT_TRUE(std::signbit(z));
  EXPECT_FALSE(overflow);
  EXPECT_EQ(decimal_text_to_double("1.7976931348623157e308", overflow), std::numeric_limits<double>::max());
  EXPECT_FALSE(overflow);
  decimal_text_to_double("1e309", overflow);
  EXPECT_TRUE(overflow);
  decimal_text_to_double("-1" + std::string(400, '0'), overflow);
  EXPECT_TRUE(overflow);
  decimal_text_to_double("0." + std::string(5000, '0') + "1e4000", overflow);
  EXPECT_FALSE(overflow);
}

TEST(JsonNumberText, TextToFloatRoundsOnce) {
  const float max = std::numeric_limits<float>::max();
  struct {
    std::string text;
    float value;
    bool overflow;
  } cases[] = {
      // Just above the midpoint between 1 and the next float: rounding to a double first gives
      // the midpoint itself, which then rounds to even (1.0).
      {"1.00000005960464477539062500001", 1.0000001f, false},
      {"1.000000059604644775390625", 1.0f, false},  // the midpoint: to even
      {"1.00000005960464477539062499999", 1.0f, false},
      {"14", 14.0f, false},
      {"-0", -0.0f, false},
      {"0.1", 0.1f, false},
      {"16777217", 16777216.0f, false},  // a midpoint: to even
      {"16777217.000000000000000000001", 16777218.0f, false},
      {"3.4028235677973366e38", max, false},  // rounds to 2^128 through a double
      {"3.40282356779733661637539395458142568448e38", 0, true},  // the midpoint above the largest
      {"-1e39", 0, true},
      {"1e400", 0, true},
      {"1.4e-45", std::numeric_limits<float>::denorm_min(), false},
      {"7.006492321624086e-46", std::numeric_limits<float>::denorm_min(), false},
      {"7.006492e-46", 0.0f, false},
      {"-1e-400", -0.0f, false},
      {"123456789012345678901234567890", 1.2345679e29f, false},
  };
  for (const auto& c : cases) {
    bool overflow = false;
    float f = decimal_text_to_float(c.text, overflow);
    EXPECT_EQ(overflow, c.overflow) << c.text;
    if (c.overflow) continue;
    EXPECT_EQ(f, c.value) << c.text;
    EXPECT_EQ(std::signbit(f), std::signbit(c.value)) << c.text;
  }
}

// Exact decimal text of a double (every binary fraction has a finite decimal expansion).
std::string exact_text(double d) {
  char buf[1200];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 1100);
  std::string s(buf, r.ptr);
  // Drop the trailing zeros of the digits, keep the exponent.
  std::size_t e = s.find('e');
  std::size_t last = s.find_last_not_of('0', e - 1);
  if (s[last] == '.') --last;
  return s.substr(0, last + 1) + s.substr(e);
}

TEST(JsonNumberText, TextToFloatAroundMidpoints) {
  // Between each float and the next, the exact midpoint rounds to the even one, a text just
  // above it to the upper one and a text just below it to the lower one. The midpoints and
  // their neighbours are exact doubles, written out with all their digits.
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<std::uint32_t> bits(0, 0x7F7FFFFEu);
  for (int n = 0; n < 20000; ++n) {
    std::uint32_t b = n < 3 ? std::uint32_t(n) : bits(rng);  // the smallest subnormals too
    float lo;
    std::memcpy(&lo, &b, sizeof lo);
    const float hi = std::nextafter(lo, std::numeric_limits<float>::infinity());
    const double mid = (static_cast<double>(lo) + static_cast<double>(hi)) / 2;
    const float even = (b & 1u) ? hi : lo;
    bool overflow = false;
    const std::string at = exact_text(mid);
    ASSERT_EQ(decimal_text_to_float(at, overflow), even) << at;
    std::string above = at;
    above.insert(above.find('e'), "000000000001");
    ASSERT_EQ(decimal_text_to_float(above, overflow), hi) << above;
    const std::string below = exact_text(std::nextafter(mid, 0.0));
    ASSERT_EQ(decimal_text_to_float(below, overflow), lo) << below;
    ASSERT_FALSE(overflow);
  }
}

}  // namespace
}  // namespace calv::json
