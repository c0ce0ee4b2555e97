// Feeds arbitrary server bytes to the client side of the RFB handshake. The first byte picks
// whether a password is set and how the stream is cut into reads; the rest is the server.
// Whatever the bytes, the handshake must end with a screen it accepts or a failure text,
// having answered with a well-formed version.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "session/vnc/rfb_handshake.hpp"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "handshake broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool password = data[0] & 1;
  const std::size_t piece = data[0] >> 1;
  std::string_view server(reinterpret_cast<const char*>(data + 1), size - 1);
  calv::RfbMemorySource source(server, {}, piece);
  calv::RfbReader in(source);
  calv::RfbMemorySink out;
  auto init = calv::RfbHandshake(in, out, password ? "motdepasse" : "").run();
  if (init) {
    check(init->width >= 1 && init->width <= calv::kRfbMaxSide, "width out of range");
    check(init->height >= 1 && init->height <= calv::kRfbMaxSide, "height out of range");
  } else {
    check(!init.error().empty(), "failure without a text");
  }
  if (!out.written.empty()) {
    check(out.written.size() >= 12 && out.written.starts_with("RFB 003.00") && out.written[11] == '\n',
          "version answer malformed");
  }
  return 0;
}
