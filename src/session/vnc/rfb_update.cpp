/*
 * Runs the receiving side of a session after the handshake. Each message starts with a type byte;
 * an update is decoded rectangle by rectangle into the worker's private frame, then vnc_publish
 * copies the changes into the shared buffer under its lock. The next incremental request is queued
 * only after that, so the server is asked for more once the last update is dealt with. Other known
 * messages are consumed to their exact length, which keeps the stream aligned on the next type
 * byte.
 */
#include "session/vnc/rfb_update.hpp"

#include <fmt/format.h>

#include "session/vnc/rfb_client_messages.hpp"
#include "session/vnc/rfb_decoders.hpp"
#include "session/vnc/rfb_handshake.hpp"

namespace calv {

std::string vnc_error_text(std::string_view error) { return fmt::format("Connexion VNC interrompue ({})", error); }

namespace {

Result<RfbRectHeader> read_rect_header(RfbReader& in) {
  auto s = in.peek(12);
  if (!s) return fail(s.error());
  const std::uint8_t* p = s->data();
  // Valid only until the consume below: p points into the reader's buffer, and a later refill may
  // move the bytes.
  auto u16 = [&](int at) { return static_cast<std::uint16_t>((p[at] << 8) | p[at + 1]); };
  RfbRectHeader h{u16(0), u16(2), u16(4), u16(6),
                  static_cast<std::int32_t>((std::uint32_t{p[8]} << 24) | (std::uint32_t{p[9]} << 16) |
                                            (std::uint32_t{p[10]} << 8) | p[11])};
  in.consume(12);
  return h;
}

}  // namespace

// A failure midway leaves the frame partly decoded, but the message loop returns before publishing
// it.
Result<bool> read_framebuffer_update(RfbReader& in, WorkerFrame& f) {
  auto count = in.read_u16_be();
  if (!count) return fail(vnc_error_text(count.error()));
  bool resized = false;
  for (unsigned i = 0; i < *count; ++i) {
    auto h = read_rect_header(in);
    if (!h) return fail(vnc_error_text(h.error()));
    Result<void> r;
    switch (h->encoding) {
      case kRfbEncodingRaw: r = rfb_decode_raw(in, f, *h); break;
      case kRfbEncodingCopyRect: r = rfb_decode_copyrect(in, f, *h); break;
      case kRfbEncodingHextile: r = rfb_decode_hextile(in, f, *h); break;
      case kRfbEncodingDesktopSize:
        if (auto refused = rfb_check_screen_size(h->w, h->h)) return fail(*refused);
        // Rectangles later in the same update are decoded into the new frame, so the size is
        // checked and applied at once.
        f.reset(h->w, h->h);
        resized = true;
        break;
      default: return fail(fmt::format("Encodage VNC inattendu ({})", h->encoding));
    }
    if (!r) return fail(vnc_error_text(r.error()));
  }
  return resized;
}

bool vnc_publish(WorkerFrame& f, VncShared& shared, bool resized) {
  // The frame belongs to the worker alone, so an unchanged one is dismissed without taking the
  // lock, whatever `resized` says.
  if (!f.dirty) return false;
  f.dirty = false;
  std::lock_guard lock(shared.mu);
  if (!resized && shared.width == f.width && shared.height == f.height) {
    const VncRect& a = f.area;
    const std::size_t row = std::size_t{a.x1 - a.x0} * 4;
    for (std::uint32_t y = a.y0; y < a.y1; ++y) {
      // Equal sizes make one offset valid in both buffers. With a width of 100 and an area
      // starting at x 10, row 5 starts at byte (500 + 10) * 4 = 2,040.
      const std::size_t at = (std::size_t{y} * f.width + a.x0) * 4;
      std::memcpy(shared.pixels.data() + at, f.pixels.data() + at, row);
    }
    vnc_merge_dirty(shared.dirty, a);
  } else {
    shared.width = f.width;
    shared.height = f.height;
    shared.pixels = f.pixels;
    shared.resized = true;
    // Replaces any pending area instead of merging with it, as that one was measured on the old
    // contents.
    shared.dirty = VncRect{0, 0, f.width, f.height};
  }
  return true;
}

std::string rfb_message_loop(RfbReader& in, WorkerFrame& f, VncShared& shared, Sender<VncMessage>& input,
                             Waker* waker) {
  for (;;) {
    auto type = in.read_u8();
    if (!type) return vnc_io_error_text(type.error());
    switch (*type) {
      case 0: {  // FramebufferUpdate
        if (auto pad = in.read_u8(); !pad) return vnc_io_error_text(pad.error());
        auto resized = read_framebuffer_update(in, f);
        if (!resized) return resized.error();
        // Publishing comes first in the condition, so it happens even with a null waker. The
        // request after it uses the frame's current size, which a resize may just have changed.
        if (vnc_publish(f, shared, *resized) && waker) waker->request_repaint();
        (void)input.send(vnc_update_request(true, static_cast<std::uint16_t>(f.width), static_cast<std::uint16_t>(f.height)));
        break;
      }
      case 1: {  // SetColourMapEntries: not used with true colour
        if (auto r = in.discard(3); !r) return vnc_io_error_text(r.error());
        auto n = in.read_u16_be();
        if (!n) return vnc_io_error_text(n.error());
        // Each colour entry is three 16-bit values, 6 bytes: 256 entries mean 1,536 bytes to skip.
        if (auto r = in.discard(std::uint64_t{*n} * 6); !r) return vnc_io_error_text(r.error());
        break;
      }
      case 2:  // Bell
        break;
      case 3: {  // ServerCutText: read past, however long
        if (auto r = in.discard(3); !r) return vnc_io_error_text(r.error());
        auto len = in.read_u32_be();
        if (!len) return vnc_io_error_text(len.error());
        if (auto r = in.discard(*len); !r) return vnc_io_error_text(r.error());
        break;
      }
      // The length of an unknown message is unknown too, so the next one could not be found and
      // the session ends.
      default: return fmt::format("Message VNC inattendu ({})", *type);
    }
  }
}

}  // namespace calv
