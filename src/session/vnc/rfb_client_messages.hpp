// Encoders of the client-to-server messages, each built as one byte vector, integers big-endian.
#pragma once

#include <cstdint>
#include <string_view>

#include "session/vnc/vnc_shared.hpp"

namespace calv {

// The encodings asked for, in order of preference.
inline constexpr std::int32_t kRfbEncodingRaw = 0;
inline constexpr std::int32_t kRfbEncodingCopyRect = 1;
inline constexpr std::int32_t kRfbEncodingHextile = 5;
inline constexpr std::int32_t kRfbEncodingDesktopSize = -223;

// SetPixelFormat: 32-bit true colour, depth 24, little-endian, red shift 16, green 8, blue 0, so
// every pixel arrives as the bytes blue, green, red, unused.
VncMessage vnc_set_pixel_format();
// SetEncodings: CopyRect, Hextile, Raw, DesktopSize.
VncMessage vnc_set_encodings();
// FramebufferUpdateRequest for the area (0, 0, width, height).
VncMessage vnc_update_request(bool incremental, std::uint16_t width, std::uint16_t height);
VncMessage vnc_key_event(bool down, std::uint32_t keysym);
VncMessage vnc_pointer_event(std::uint16_t x, std::uint16_t y, std::uint8_t buttons);
// ClientCutText carrying ISO 8859-1 bytes (the caller converts).
VncMessage vnc_client_cut_text(std::string_view latin1);

}  // namespace calv
