// Messages from a terminal session's I/O threads to the interface.
#pragma once

#include <cstddef>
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

// The I/O threads' channel is bounded by the bytes it holds: when the interface falls
// behind, the reader waits, the pseudo-terminal (or the socket) fills and the producing
// program is slowed down instead of our memory growing. A few MiB let one frame take all
// the output of a fast program since the previous frame.
inline constexpr std::size_t kTermQueueBytes = 4 * 1024 * 1024;
// A reader gathers what is readable at once into chunks of up to this size, so a flood
// crosses the channel in a few large events rather than many small ones.
inline constexpr std::size_t kTermReadGather = 64 * 1024;

inline std::size_t term_event_weight(const TermEvent& ev) { return ev.bytes.size(); }

inline Channel<TermEvent> make_term_event_channel() {
  return Channel<TermEvent>::bounded_by_weight(kTermQueueBytes, term_event_weight);
}

}  // namespace calv
