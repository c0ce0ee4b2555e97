/*
 * Turns a received telnet byte stream into plain data and negotiation replies, and builds the
 * escaped bytes that travel the other way. The parser is a state machine fed one byte at a time;
 * its state, pending verb and subnegotiation buffer survive between calls, so one connection needs
 * one parser, fed in arrival order. Replies are only collected here, and sending them is left to
 * the caller.
 */
#include "session/telnet/telnet_parser.hpp"

namespace calv {

using namespace telnet;

namespace {

std::string three(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
}

}  // namespace

void TelnetParser::feed(std::string_view chunk, std::string& data,
                        std::vector<TelnetAnswer>& answers) {
  for (char ch : chunk) {
    auto b = static_cast<std::uint8_t>(ch);
    switch (state_) {
      case State::Data:
        if (b == IAC) {
          state_ = State::Command;
        } else {
          data.push_back(ch);
        }
        break;
      case State::Command:
        // The four verbs are contiguous, 251 to 254, so one range test covers them.
        if (b >= WILL && b <= DONT) {
          verb_ = b;
          state_ = State::Option;
        } else if (b == SB) {
          sub_.clear();
          state_ = State::Sub;
        } else if (b == IAC) {
          data.push_back(ch);
          state_ = State::Data;
        } else {
          state_ = State::Data;  // NOP, GA, AYT ... need nothing from us
        }
        break;
      case State::Option:
        // WONT and DONT fall through both branches below and get no answer.
        state_ = State::Data;
        if (verb_ == WILL) {
          answers.push_back({three(IAC, (b == OPT_ECHO || b == OPT_SGA) ? DO : DONT, b), false});
        } else if (verb_ == DO) {
          if (b == OPT_NAWS) {
            answers.push_back({three(IAC, WILL, b), true});
          } else if (b == OPT_SGA || b == OPT_TTYPE) {
            answers.push_back({three(IAC, WILL, b), false});
          } else {
            answers.push_back({three(IAC, WONT, b), false});
          }
        }
        break;
      case State::Sub:
        if (b == IAC) {
          state_ = State::SubCommand;
        } else if (sub_.size() <= 256) {
          // Once 257 bytes are held, further ones are dropped, but scanning for IAC SE goes on, so
          // an endless subnegotiation cannot grow memory.
          sub_.push_back(ch);
        }
        break;
      case State::SubCommand:
        if (b == SE) {
          end_subnegotiation(answers);
          state_ = State::Data;
        } else {
          // A doubled 255 is stored once here.
          if (sub_.size() <= 256) sub_.push_back(ch);
          state_ = State::Sub;
        }
        break;
    }
  }
}

void TelnetParser::end_subnegotiation(std::vector<TelnetAnswer>& answers) {
  // The size test comes first, so an empty or one-byte subnegotiation is never indexed.
  if (sub_.size() >= 2 && static_cast<std::uint8_t>(sub_[0]) == OPT_TTYPE &&
      static_cast<std::uint8_t>(sub_[1]) == TTYPE_SEND) {
    std::string a = three(IAC, SB, OPT_TTYPE);
    a.push_back(static_cast<char>(TTYPE_IS));
    a += "XTERM";
    a.push_back(static_cast<char>(IAC));
    a.push_back(static_cast<char>(SE));
    answers.push_back({std::move(a), false});
  }
  sub_.clear();
}

std::string telnet_send_naws(std::uint16_t cols, std::uint16_t rows) {
  std::string out = three(IAC, SB, OPT_NAWS);
  // 255 columns give the bytes 0 and 255, sent as 0 255 255.
  for (std::uint8_t b : {static_cast<std::uint8_t>(cols >> 8), static_cast<std::uint8_t>(cols & 0xFF),
                         static_cast<std::uint8_t>(rows >> 8), static_cast<std::uint8_t>(rows & 0xFF)}) {
    out.push_back(static_cast<char>(b));
    if (b == IAC) out.push_back(static_cast<char>(b));
  }
  out.push_back(static_cast<char>(IAC));
  out.push_back(static_cast<char>(SE));
  return out;
}

std::string telnet_escape_input(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char ch : bytes) {
    out.push_back(ch);
    if (ch == '\r') out.push_back('\n');
    // Where char is signed, 255 reads as -1, so the comparison needs the cast.
    if (static_cast<std::uint8_t>(ch) == IAC) out.push_back(ch);
  }
  return out;
}

}  // namespace calv
