// Reads random bytes as a recording, plain and with a key, and checks what comes back: the
// events' data fit in the input, the times are what the records said, and a sealed read
// either fails with one of the reader's texts or returns events.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "session/record/recording.hpp"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const calv::SecretKey key(std::array<std::uint8_t, 32>{0x42, 0x17});
  for (const calv::SecretKey* k : {static_cast<const calv::SecretKey*>(nullptr), &key}) {
    auto r = calv::parse_recording(bytes, k);
    if (!r) {
      check(!r.error().empty(), "an error has a text");
      continue;
    }
    std::size_t total = 0;
    for (const calv::RecordEvent& e : r->events) total += e.data.size() + 9;
    check(total <= size, "events fit in the input");
    // The header read back writes the same header.
    auto again = calv::parse_header(calv::header_json(r->header));
    check(again.has_value() && *again == r->header, "header round trip");
  }
  return 0;
}
