// Byte streams of an RFB connection. The reader is buffered (65,536 bytes) so the protocol's many
// small fixed-size reads cost no system call; its source is a socket in the client, or bytes in
// memory handed out in fragments in tests and fuzz targets. Integers are big-endian. A stream that
// ends early is the error "failed to fill whole buffer".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace calv {

inline constexpr const char* kRfbShortRead = "failed to fill whole buffer";
inline constexpr const char* kRfbShortWrite = "failed to write whole buffer";

// Where a reader's bytes come from.
class RfbSource {
 public:
  virtual ~RfbSource() = default;
  // Up to `max` bytes into `out`; 0 at the end of the stream; the error is the system's text.
  virtual Result<std::size_t> read_some(std::uint8_t* out, std::size_t max) = 0;
};

// A connected socket (not owned); reads interrupted by a signal are retried.
class RfbSocketSource final : public RfbSource {
 public:
  explicit RfbSocketSource(int fd) : fd_(fd) {}
  Result<std::size_t> read_some(std::uint8_t* out, std::size_t max) override;

 private:
  int fd_;
};

// Bytes held in memory, handed out in fragments: the first read stops at the first split
// position, the next at the second, and so on; after the last split, reads return at most
// `piece` bytes (0: everything left). Lets tests cut a stream at any byte.
class RfbMemorySource final : public RfbSource {
 public:
  explicit RfbMemorySource(std::string_view bytes, std::vector<std::size_t> splits = {}, std::size_t piece = 0)
      : bytes_(bytes), splits_(std::move(splits)), piece_(piece) {}
  Result<std::size_t> read_some(std::uint8_t* out, std::size_t max) override;
  std::size_t consumed() const { return pos_; }

 private:
  std::string_view bytes_;
  std::vector<std::size_t> splits_;
  std::size_t next_split_ = 0;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

class RfbReader {
 public:
  static constexpr std::size_t kBufferSize = 65536;

  explicit RfbReader(RfbSource& source) : source_(&source), buf_(new std::uint8_t[kBufferSize]) {}
  RfbReader(const RfbReader&) = delete;
  RfbReader& operator=(const RfbReader&) = delete;

  // At least n bytes (n <= kBufferSize) made contiguous in the buffer; the span holds every
  // buffered byte, n or more. Nothing is consumed.
  Result<std::span<const std::uint8_t>> peek(std::size_t n) {
    if (end_ - pos_ >= n) return std::span<const std::uint8_t>(buf_.get() + pos_, end_ - pos_);
    return fill(n);
  }
  // Drops n bytes that peek made available.
  void consume(std::size_t n) { pos_ += n; }

  // n bytes into `out`; large reads bypass the buffer once it is empty.
  Result<void> read_exact(std::uint8_t* out, std::size_t n);
  // n bytes into a new vector; callers bound n before asking.
  Result<std::vector<std::uint8_t>> read_exact_vec(std::size_t n);
  Result<std::uint8_t> read_u8() {
    if (pos_ < end_) return buf_[pos_++];
    auto s = fill(1);
    if (!s) return fail(s.error());
    return buf_[pos_++];
  }
  Result<std::uint16_t> read_u16_be();
  Result<std::uint32_t> read_u32_be();
  Result<std::int32_t> read_s32_be();
  // Reads and drops n bytes, at most 4,096 at a time.
  Result<void> discard(std::uint64_t n);
  // A u32 length, then that many bytes as text (invalid UTF-8 replaced). Never fails: a failed
  // read, or a length above 4,095 (whose bytes are then left unread), gives the empty text.
  std::string read_rfb_string();

 private:
  Result<std::span<const std::uint8_t>> fill(std::size_t n);

  RfbSource* source_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// Where client messages go: the socket in the client, a byte string in tests.
class RfbSink {
 public:
  virtual ~RfbSink() = default;
  // Writes every byte; the error is the system's text or "failed to write whole buffer".
  virtual Result<void> write_all(std::span<const std::uint8_t> bytes) = 0;
};

// Sends on a socket (not owned) with the no-SIGPIPE flag, going on after partial writes and
// retrying interrupted ones.
class RfbSocketSink final : public RfbSink {
 public:
  explicit RfbSocketSink(int fd) : fd_(fd) {}
  Result<void> write_all(std::span<const std::uint8_t> bytes) override;

 private:
  int fd_;
};

class RfbMemorySink final : public RfbSink {
 public:
  Result<void> write_all(std::span<const std::uint8_t> bytes) override {
    written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  std::string written;
};

// Sends `bytes` whole on a socket; false when a send fails or accepts nothing.
Result<void> rfb_send_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace calv
