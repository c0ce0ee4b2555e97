// Feeds arbitrary server messages to the client after a valid handshake. The first three
// bytes choose the screen width and height (1 to 256) and how the stream is cut into reads;
// the rest follows a 3.3 handshake without security. The message loop must end with a failure
// text, and the shared frame must stay consistent: its size within limits, its pixels exactly
// width x height x 4 bytes, its dirty rectangle inside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/vnc/rfb_frame.hpp"
#include "session/vnc/rfb_handshake.hpp"
#include "session/vnc/rfb_update.hpp"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "stream broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned width = data[0] + 1u, height = data[1] + 1u;
  const std::size_t piece = data[2];
  std::string server = "RFB 003.003\n";
  server += std::string("\0\0\0\1", 4);
  server += {static_cast<char>(width >> 8), static_cast<char>(width), static_cast<char>(height >> 8), static_cast<char>(height)};
  server += std::string(16, '\0');
  server += std::string("\0\0\0\4fuzz", 8);
  server.append(reinterpret_cast<const char*>(data + 3), size - 3);

  calv::RfbMemorySource source(server, {}, piece);
  calv::RfbReader in(source);
  calv::RfbMemorySink out;
  auto init = calv::RfbHandshake(in, out, "").run();
  check(init && init->width == width && init->height == height, "valid handshake refused");

  calv::WorkerFrame frame;
  frame.reset(width, height);
  calv::VncShared shared;
  calv::vnc_publish(frame, shared, true);
  auto input = calv::Channel<calv::VncMessage>::unbounded();
  std::string end = calv::rfb_message_loop(in, frame, shared, input.tx, nullptr);
  check(!end.empty(), "loop ended without a text");

  check(frame.width >= 1 && frame.width <= calv::kRfbMaxSide && frame.height >= 1 && frame.height <= calv::kRfbMaxSide,
        "frame size out of range");
  check(frame.pixels.size() == std::size_t{frame.width} * frame.height * 4, "frame pixels do not match its size");
  check(shared.pixels.size() == std::size_t{shared.width} * shared.height * 4, "shared pixels do not match its size");
  if (shared.dirty) {
    check(!shared.dirty->empty(), "empty dirty rectangle published");
    check(shared.dirty->x1 <= shared.width && shared.dirty->y1 <= shared.height, "dirty rectangle outside the frame");
  }
  if (frame.dirty) check(frame.area.x1 <= frame.width && frame.area.y1 <= frame.height, "changed area outside the frame");
  return 0;
}
