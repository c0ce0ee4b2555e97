// The telnet command layer of the receiving side: separates data from commands (the state
// lasts across reads, so a command split between two reads still parses) and answers
// option requests. We never start a negotiation ourselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calv {

namespace telnet {
inline constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                              SE = 240;
inline constexpr std::uint8_t OPT_ECHO = 1, OPT_SGA = 3, OPT_TTYPE = 24, OPT_NAWS = 31;
inline constexpr std::uint8_t TTYPE_IS = 0, TTYPE_SEND = 1;
}  // namespace telnet

// One answer to send at once. When `naws` is set, the server asked for window sizes: the
// current size report goes right after `bytes`, in the same write.
struct TelnetAnswer {
  std::string bytes;
  bool naws = false;
};

class TelnetParser {
 public:
  // Parses one received chunk: its data bytes are appended to `data`, answers to `answers`.
  void feed(std::string_view chunk, std::string& data, std::vector<TelnetAnswer>& answers);

 private:
  enum class State { Data, Command, Option, Sub, SubCommand };
  void end_subnegotiation(std::vector<TelnetAnswer>& answers);
  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::string sub_;
};

// IAC SB NAWS width height IAC SE, sizes as u16 big-endian, a data byte 255 doubled.
std::string telnet_send_naws(std::uint16_t cols, std::uint16_t rows);

// What typed bytes become on the wire: CR gets LF after it, 255 is doubled.
std::string telnet_escape_input(std::string_view bytes);

}  // namespace calv
