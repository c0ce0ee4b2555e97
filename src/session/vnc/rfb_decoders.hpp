// One decoder per encoding. Each reads exactly the rectangle's bytes from the stream, whatever
// part of it lies inside the frame, stores the clipped part and marks the changed area. Buffers
// are sized from the clipped rectangle, never from the server's numbers alone. A failure is the
// stream's error text.
#pragma once

#include <cstdint>

#include "base/result.hpp"
#include "session/vnc/rfb_frame.hpp"
#include "session/vnc/rfb_stream.hpp"

namespace calv {

struct RfbRectHeader {
  std::uint16_t x = 0, y = 0, w = 0, h = 0;
  std::int32_t encoding = 0;
};

Result<void> rfb_decode_raw(RfbReader& in, WorkerFrame& f, const RfbRectHeader& r);
Result<void> rfb_decode_copyrect(RfbReader& in, WorkerFrame& f, const RfbRectHeader& r);
Result<void> rfb_decode_hextile(RfbReader& in, WorkerFrame& f, const RfbRectHeader& r);

}  // namespace calv
