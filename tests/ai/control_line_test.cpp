// The control channel's line format: parsing with its nesting limit, reply lines, tokens and
// the addresses /proc/net/tcp gives.
#include <gtest/gtest.h>

#include <string>

#include "ai/control_line.hpp"

namespace calv {
namespace {

// Feeds fixed texts to the line parser, the reply writer and the token and address helpers, with
// no socket involved. Parse faults are judged by how their message starts and ends, so the wording
// in between may vary. Replies are compared byte for byte, closing newline included, because the
// newline is what ends a reply on the wire.
TEST(ControlLine, ParsesAndDescribesFaultsWithTheirPlace) {
  struct Case {
    std::string line;
    bool ok;
    std::string error_start;
    std::string error_end;
  };
  const Case cases[] = {
      {R"({"token":"a","cmd":"app_state"})", true, "", ""},
      {"", false, "", "at line 1 column 0"},
      {"{\"token\":", false, "", "at line 1 column 9"},
      {"[1,]", false, "", "at line 1 column 4"},
      {std::string(128, '[') + std::string(128, ']'), true, "", ""},
      {std::string(129, '['), false, "recursion limit exceeded", "at line 1 column 129"},
      // Brackets inside a text do not nest.
      {"[\"" + std::string(500, '[') + "\"]", true, "", ""},
  };
  for (const Case& c : cases) {
    auto r = parse_control_line(c.line);
    EXPECT_EQ(r.has_value(), c.ok) << c.line.substr(0, 40);
    if (!r && !c.ok) {
      EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
      EXPECT_TRUE(r.error().ends_with(c.error_end)) << r.error();
    }
  }
}

TEST(ControlLine, HundredThousandOpenBracketsAreRefusedWithoutDeepValues) {
  auto r = parse_control_line(std::string(100'000, '['));
  ASSERT_FALSE(r.has_value());
  // Column 129 shows that parsing stopped at the first bracket past the limit of 128 instead of
  // going through all 100,000.
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 129");
}

TEST(ControlLine, RepliesAreCompactWithSortedKeys) {
  EXPECT_EQ(control_reply_line(ai_error_reply("Jeton refusé")), "{\"error\":\"Jeton refusé\",\"ok\":false}\n");
  EXPECT_EQ(control_reply_line(ai_ok_reply(AiJson{{"width", 1920.0}, {"b", nullptr}, {"a", 3}})),
            "{\"ok\":true,\"result\":{\"a\":3,\"b\":null,\"width\":1920.0}}\n");
  // Invalid UTF-8 from a session's name cannot break the line.
  EXPECT_EQ(control_reply_line(AiJson{{"k", std::string("a\xff")}}), "{\"k\":\"a\xEF\xBF\xBD\"}\n");
}

TEST(ControlLine, TokensAndAddresses) {
  const std::string t = make_control_token();
  ASSERT_EQ(t.size(), 64u);
  EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(t, make_control_token());
  EXPECT_TRUE(token_equal(t, t));
  EXPECT_FALSE(token_equal(t.substr(0, 63), t));
  EXPECT_FALSE(token_equal(t + "0", t));
  std::string last = t;
  // Swapping the last digit for another hex digit keeps the length, so a comparison that stopped
  // one character early would wrongly find the tokens equal.
  last.back() = last.back() == '0' ? '1' : '0';
  EXPECT_FALSE(token_equal(last, t));
  EXPECT_EQ(proc_loopback_address(8080), "0100007F:1F90");
  EXPECT_EQ(proc_loopback_address(40000), "0100007F:9C40");
  EXPECT_EQ(proc_loopback_address(80), "0100007F:0050");
}

}  // namespace
}  // namespace calv
