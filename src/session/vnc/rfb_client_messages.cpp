#include "session/vnc/rfb_client_messages.hpp"

#include <algorithm>
#include <limits>

namespace calv {

namespace {

void put16(VncMessage& m, std::uint16_t v) {
  m.push_back(static_cast<std::uint8_t>(v >> 8));
  m.push_back(static_cast<std::uint8_t>(v));
}

void put32(VncMessage& m, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) m.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

VncMessage vnc_set_pixel_format() {
  // type, 3 padding; bits per pixel, depth, big-endian, true colour; red, green and blue
  // maxima (u16); red, green and blue shifts; 3 padding.
  return VncMessage{0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
}

VncMessage vnc_set_encodings() {
  VncMessage m{2, 0};
  put16(m, 4);
  for (std::int32_t e : {kRfbEncodingCopyRect, kRfbEncodingHextile, kRfbEncodingRaw, kRfbEncodingDesktopSize})
    put32(m, static_cast<std::uint32_t>(e));
  return m;
}

VncMessage vnc_update_request(bool incremental, std::uint16_t width, std::uint16_t height) {
  VncMessage m{3, static_cast<std::uint8_t>(incremental ? 1 : 0)};
  put16(m, 0);
  put16(m, 0);
  put16(m, width);
  put16(m, height);
  return m;
}

VncMessage vnc_key_event(bool down, std::uint32_t keysym) {
  VncMessage m{4, static_cast<std::uint8_t>(down ? 1 : 0), 0, 0};
  put32(m, keysym);
  return m;
}

VncMessage vnc_pointer_event(std::uint16_t x, std::uint16_t y, std::uint8_t buttons) {
  VncMessage m{5, buttons};
  put16(m, x);
  put16(m, y);
  return m;
}

VncMessage vnc_client_cut_text(std::string_view latin1) {
  // The length field has 32 bits; a longer text (never seen in practice) is cut there.
  std::size_t n = std::min<std::size_t>(latin1.size(), std::numeric_limits<std::uint32_t>::max());
  VncMessage m{6, 0, 0, 0};
  m.reserve(8 + n);
  put32(m, static_cast<std::uint32_t>(n));
  m.insert(m.end(), latin1.begin(), latin1.begin() + static_cast<std::ptrdiff_t>(n));
  return m;
}

}  // namespace calv
