#include <gtest/gtest.h>

#include "session/telnet/telnet_parser.hpp"

using namespace calv;

namespace {

std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int x : bytes) s.push_back(static_cast<char>(x));
  return s;
}

struct Parsed {
  std::string data;
  std::string answers;  // concatenated; "+NAWS" where a size report follows
};

Parsed parse_chunks(std::initializer_list<std::string> chunks) {
  TelnetParser p;
  Parsed out;
  for (const auto& c : chunks) {
    std::vector<TelnetAnswer> answers;
    p.feed(c, out.data, answers);
    for (auto& a : answers) out.answers += a.bytes + (a.naws ? "+NAWS" : "");
  }
  return out;
}

}  // namespace

TEST(TelnetParser, AnswerTable) {
  struct Case {
    std::string request;
    std::string answer;
  } cases[] = {
      {b({255, 251, 1}), b({255, 253, 1})},            // WILL ECHO -> DO
      {b({255, 251, 3}), b({255, 253, 3})},            // WILL SGA -> DO
      {b({255, 251, 24}), b({255, 254, 24})},          // WILL other -> DONT
      {b({255, 253, 3}), b({255, 251, 3})},            // DO SGA -> WILL
      {b({255, 253, 24}), b({255, 251, 24})},          // DO TTYPE -> WILL
      {b({255, 253, 31}), b({255, 251, 31}) + "+NAWS"},  // DO NAWS -> WILL + size
      {b({255, 253, 1}), b({255, 252, 1})},            // DO other -> WONT
      {b({255, 252, 1}), ""},                          // WONT: nothing
      {b({255, 254, 3}), ""},                          // DONT: nothing
      {b({255, 241}), ""},                             // NOP ignored
      {b({255, 250, 24, 1, 255, 240}), b({255, 250, 24, 0}) + "XTERM" + b({255, 240})},
      {b({255, 250, 24, 0, 65, 255, 240}), ""},        // TTYPE IS from the server: ignored
      {b({255, 250, 24, 255, 240}), ""},               // too short
  };
  for (const auto& c : cases) {
    auto got = parse_chunks({c.request});
    EXPECT_EQ(got.answers, c.answer) << testing::PrintToString(c.request);
    EXPECT_EQ(got.data, "");
  }
  // Repeated requests are answered every time.
  EXPECT_EQ(parse_chunks({b({255, 251, 1, 255, 251, 1})}).answers, b({255, 253, 1, 255, 253, 1}));
}

TEST(TelnetParser, StateSurvivesChunkBoundaries) {
  // IAC | WILL | ECHO in three reads, IAC IAC split, a subnegotiation split mid-way.
  auto got = parse_chunks({"ab" + b({255}), b({251}), b({1}) + "c" + b({255}), b({255}) + "d",
                           b({255, 250, 24}), b({1, 255}), b({240}) + "e"});
  EXPECT_EQ(got.data, "abc" + b({255}) + "de");
  EXPECT_EQ(got.answers, b({255, 253, 1, 255, 250, 24, 0}) + "XTERM" + b({255, 240}));
}

TEST(TelnetParser, SubnegotiationDoubledIacAndOverlongBuffer) {
  // IAC IAC inside a subnegotiation is a data byte of it; an endless one is capped.
  auto got = parse_chunks({b({255, 250, 24, 1, 255, 255, 255, 240}) + "x"});
  EXPECT_EQ(got.data, "x");
  EXPECT_EQ(got.answers, b({255, 250, 24, 0}) + "XTERM" + b({255, 240}));
  std::string huge = b({255, 250, 24, 1}) + std::string(100000, 'z') + b({255, 240}) + "y";
  got = parse_chunks({huge});
  EXPECT_EQ(got.data, "y");
  EXPECT_EQ(got.answers, b({255, 250, 24, 0}) + "XTERM" + b({255, 240}));
}

TEST(TelnetWire, NawsDoublesIacAndInputEscapes) {
  EXPECT_EQ(telnet_send_naws(80, 24), b({255, 250, 31, 0, 80, 0, 24, 255, 240}));
  EXPECT_EQ(telnet_send_naws(255, 24), b({255, 250, 31, 0, 255, 255, 0, 24, 255, 240}));
  EXPECT_EQ(telnet_send_naws(0xFFFF, 0x1FF), b({255, 250, 31, 255, 255, 255, 255, 1, 255, 255, 255, 240}));
  EXPECT_EQ(telnet_escape_input("a\rb" + b({255}) + "\n"), "a\r\nb" + b({255, 255}) + "\n");
}
