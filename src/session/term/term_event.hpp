// Messages from a terminal session's I/O threads to the interface.
#pragma once

#include <string>

#include "base/channel.hpp"

namespace calv {

struct TermEvent {
  enum class Kind {
    Data,    // output of the peer (bytes)
    Status,  // a progress text; empty means connected
    Ended,   // the transport ended; empty means the default message
  };
  Kind kind = Kind::Data;
  std::string bytes;  // Data: raw output; Status and Ended: the text

  static TermEvent data(std::string b) { return {Kind::Data, std::move(b)}; }
  static TermEvent status(std::string t) { return {Kind::Status, std::move(t)}; }
  static TermEvent ended(std::string t) { return {Kind::Ended, std::move(t)}; }
};

// The reader's channel is bounded: when the interface falls behind, the reader waits, the
// pseudo-terminal fills and the producing program is slowed down instead of our memory
// growing. 64 chunks of at most 16 KiB hold at most 1 MiB.
inline constexpr std::size_t kTermEventQueue = 64;

inline Channel<TermEvent> make_term_event_channel() {
  return Channel<TermEvent>::bounded(kTermEventQueue);
}

}  // namespace calv
