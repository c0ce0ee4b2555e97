/*
 * Moves RFB bytes between a socket or memory and the protocol code. The reader's unread bytes lie
 * between pos_ and end_: peek exposes them, fill compacts and refills the buffer from the source,
 * and consume moves pos_ on. The multi-byte readers build on peek and consume, while read_exact
 * can skip the buffer for large blocks. Writes are unbuffered and loop until the whole span is
 * sent.
 */
#include "session/vnc/rfb_stream.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "base/os_error.hpp"
#include "base/utf8.hpp"

namespace calv {

Result<std::size_t> RfbSocketSource::read_some(std::uint8_t* out, std::size_t max) {
  for (;;) {
    ssize_t n = ::recv(fd_, out, max, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(last_os_error_text());
  }
}

// Splits at or before pos_ are passed over, so with room in `out` a read gives 0 only at the end
// of the data. For 8 bytes, one split at 3 and a piece of 2, successive reads give 3, 2, 2 and 1
// bytes.
Result<std::size_t> RfbMemorySource::read_some(std::uint8_t* out, std::size_t max) {
  std::size_t stop = bytes_.size();
  while (next_split_ < splits_.size() && splits_[next_split_] <= pos_) ++next_split_;
  if (next_split_ < splits_.size()) {
    stop = std::min(stop, splits_[next_split_]);
  } else if (piece_ != 0) {
    stop = std::min(stop, pos_ + piece_);
  }
  std::size_t n = std::min(max, stop - pos_);
  std::memcpy(out, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

// Needs n <= kBufferSize, since a full buffer leaves no room to read into. Spans from an earlier
// peek are stale afterwards, because the bytes may have moved.
Result<std::span<const std::uint8_t>> RfbReader::fill(std::size_t n) {
  if (pos_ != 0) {
    // Keep what is left at the start, so n bytes can be contiguous.
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < n) {
    // Asks for all the free room, not just the missing bytes, so that later small reads find their
    // data already buffered.
    auto got = source_->read_some(buf_.get() + end_, kBufferSize - end_);
    if (!got) return fail(got.error());
    if (*got == 0) return fail(kRfbShortRead);
    end_ += *got;
  }
  return std::span<const std::uint8_t>(buf_.get(), end_);
}

Result<void> RfbReader::read_exact(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    // Only with an empty buffer, or bytes would be delivered out of order. For n = 100,000 with
    // 1,000 buffered, those 1,000 are copied first, then direct reads run until fewer than 32,768
    // bytes remain.
    if (pos_ == end_ && n >= kBufferSize / 2) {
      // A large read goes straight to its destination: one copy fewer, fewer system calls.
      auto got = source_->read_some(out, n);
      if (!got) return fail(got.error());
      if (*got == 0) return fail(kRfbShortRead);
      out += *got;
      n -= *got;
      continue;
    }
    auto s = peek(1);
    if (!s) return fail(s.error());
    std::size_t k = std::min(n, s->size());
    std::memcpy(out, s->data(), k);
    consume(k);
    out += k;
    n -= k;
  }
  return {};
}

Result<std::vector<std::uint8_t>> RfbReader::read_exact_vec(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  auto r = read_exact(v.data(), n);
  if (!r) return fail(r.error());
  return v;
}

Result<std::uint16_t> RfbReader::read_u16_be() {
  auto s = peek(2);
  if (!s) return fail(s.error());
  std::uint16_t v = static_cast<std::uint16_t>(((*s)[0] << 8) | (*s)[1]);
  consume(2);
  return v;
}

Result<std::uint32_t> RfbReader::read_u32_be() {
  auto s = peek(4);
  if (!s) return fail(s.error());
  const std::uint8_t* p = s->data();
  // Each byte is widened first: a plain uint8_t promotes to int, where a shift by 24 could reach
  // the sign bit.
  std::uint32_t v = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  consume(4);
  return v;
}

Result<std::int32_t> RfbReader::read_s32_be() {
  auto v = read_u32_be();
  if (!v) return fail(v.error());
  return static_cast<std::int32_t>(*v);
}

Result<void> RfbReader::discard(std::uint64_t n) {
  constexpr std::uint64_t kPiece = 4096;
  while (n > 0) {
    auto s = peek(1);
    if (!s) return fail(s.error());
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>({n, kPiece, s->size()}));
    consume(k);
    n -= k;
  }
  return {};
}

std::string RfbReader::read_rfb_string() {
  auto len = read_u32_be();
  // The length is checked before the allocation, so the peer cannot ask for a huge string.
  if (!len || *len > 4095) return {};
  std::string text(*len, '\0');
  if (!read_exact(reinterpret_cast<std::uint8_t*>(text.data()), text.size())) return {};
  return sanitize_utf8(text);
}

Result<void> rfb_send_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
    // process by default.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(last_os_error_text());
    if (n == 0) return fail(kRfbShortWrite);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> RfbSocketSink::write_all(std::span<const std::uint8_t> bytes) { return rfb_send_all(fd_, bytes); }

}  // namespace calv
