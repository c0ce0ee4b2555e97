// Number texts: how floats are named in failure texts, how the writer spells 32-bit floats,
// and how number texts become doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

}  // namespace
}  // namespace calv::json
