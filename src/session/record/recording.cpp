/*
 * Writes and reads recordings: a line of JSON in clear, then records made of a 4-byte length and a
 * body holding the time in milliseconds, a kind byte and the data. Recorder::create opens the file
 * and queues the header, events then pass through one buffer, and close writes out the rest. With
 * a key, each body is sealed by itself, so a reader can list headers without the key and open
 * records one after another. parse_recording undoes the same layout, so both sides must change
 * together.
 */
#include "session/record/recording.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "model/json_reader.hpp"
#include "model/json_writer.hpp"
#include "session/record/record_names.hpp"
#include "session/record/write_all.hpp"

namespace calv {

namespace {

constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The overhead announced to other code must match what sealing really adds: the nonce in front and
// the tag behind.
static_assert(kNonce + kTag == kSealOverhead);

// Lowest byte first, whatever the machine's own order: 258 in 4 bytes is 02 01 00 00.
void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The caller must have checked that `bytes` bytes exist from `at`. The cast to unsigned char keeps
// bytes above 127 from spreading their sign into the higher bits.
std::uint64_t get_le(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  return v;
}


// The order matters: parse_header's switch goes by the position in this list.
constexpr std::string_view kHeaderFields[] = {"kind", "name", "target", "start", "encrypted"};

}  // namespace

std::string header_json(const RecordingHeader& h) {
  std::string out;
  {
    json::Writer<std::string> w(out);
    w.ch('{');
    w.key("kind");
    w.str(h.kind);
    w.ch(',');
    w.key("name");
    w.str(h.name);
    w.ch(',');
    w.key("target");
    w.str(h.target);
    w.ch(',');
    w.key("start");
    w.i64(h.start);
    w.ch(',');
    w.key("encrypted");
    w.boolean(h.encrypted);
    w.ch('}');
  }
  return out;
}

Result<RecordingHeader> parse_header(std::string_view text) {
  static const json::StructInfo info{"struct Header", kHeaderFields, 5, "struct Header with 5 elements"};
  auto r = json::read_whole<RecordingHeader>(text, [](json::Reader& rd) {
    RecordingHeader h;
    rd.read_struct(info, [&](std::size_t k) {
      switch (k) {
        case 0: rd.read_string(h.kind); break;
        case 1: rd.read_string(h.name); break;
        case 2: rd.read_string(h.target); break;
        case 3: h.start = rd.read_i64(); break;
        default: h.encrypted = rd.read_bool(); break;
      }
    });
    return h;
  });
  // The parser's own error is replaced, so callers see one message for any malformed header.
  if (!r) return fail(std::string(kRecordingUnreadable));
  return r;
}

Result<RecordingHeader> read_header_line(const std::filesystem::path& path, std::size_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error_text());
  UniqueFd owned(fd);
  std::string line;
  std::array<char, 8192> chunk{};
  // At most `max_bytes` are read, so a file with no line feed is not loaded whole; what was read
  // by then still goes to the parser.
  while (line.size() < max_bytes) {
    const ssize_t n = ::read(fd, chunk.data(), std::min(chunk.size(), max_bytes - line.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) break;
    const std::string_view got(chunk.data(), static_cast<std::size_t>(n));
    const std::size_t lf = got.find('\n');
    // Bytes after the line feed belong to the records and may be binary; keeping them would make
    // the UTF-8 check below fail.
    if (lf != std::string_view::npos) {
      line.append(got.substr(0, lf + 1));
      break;
    }
    line.append(got);
  }
  if (!is_valid_utf8(line)) return fail(std::string(kRecordingUnreadable));
  return parse_header(line);
}

// ---- writing

Result<Recorder> Recorder::create(const std::filesystem::path& folder, std::string_view kind, std::string_view name,
                                  std::string_view target, const SecretKey* key, const Clock& clock) {
  if (sodium_init() < 0) return fail(std::string("libsodium indisponible"));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  Recorder r;
  r.path_ = recording_file_name(folder, name, "enr", clock);
  // O_EXCL makes an existing file of the same name an error instead of overwriting it, O_NOFOLLOW
  // refuses a symbolic link, and the mode leaves the file to its owner alone.
  const int fd = ::open(r.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(last_os_error_text());
  r.fd_.reset(fd);
  RecordingHeader h{std::string(kind), std::string(name), std::string(target), clock.now_unix(), key != nullptr};
  r.buf_.reserve(kBufferSize);
  r.clock_ = &clock;
  if (key) r.key_ = key->clone();
  // The header goes out unsealed even with a key, since a reader needs it to learn that the rest
  // is encrypted.
  r.put(header_json(h) + "\n");
  // Event times are counted from this instant on the monotonic clock; the header's start holds the
  // wall time.
  r.created_ = clock.now_mono();
  r.last_flush_ = r.created_;
  return r;
}

Recorder::~Recorder() { close(); }

void Recorder::close() {
  // The buffer must go out while the descriptor is still open. Afterwards the missing descriptor
  // makes write_event_at return early, so the wiped key is never used for sealing. A second close
  // finds nothing left to write.
  flush();
  fd_.reset();
  if (key_) key_->wipe();
}

void Recorder::flush() {
  if (fd_ && !buf_.empty()) (void)write_all(fd_.get(), buf_);
  buf_.clear();
}

void Recorder::put(std::string_view bytes) {
  // Flushing first keeps the file in order: a piece too large for the buffer is written directly,
  // and whatever was waiting must precede it. It also keeps the buffer within its reserved size.
  if (buf_.size() + bytes.size() > kBufferSize) flush();
  if (bytes.size() >= kBufferSize) {
    if (fd_) (void)write_all(fd_.get(), bytes);
    return;
  }
  buf_.append(bytes);
}

void Recorder::write_event(std::uint8_t kind, std::string_view data) {
  if (fd_) write_event_at(kind, data, clock_->now_mono());
}

void Recorder::write_event_at(std::uint8_t kind, std::string_view data, Clock::Mono now) {
  if (!fd_) return;
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now - created_);
  // An instant before the creation counts as 0 rather than wrapping to a huge number;
  // 1,234,567,890 ns becomes 1234 ms.
  const std::uint64_t ms = since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count()) / 1'000'000;
  plain_.clear();
  put_le(plain_, ms, 8);
  plain_ += static_cast<char>(kind);
  plain_.append(data);
  std::string* body = &plain_;
  if (key_) {
    // Room for nonce, ciphertext and tag in that order. Five bytes of data make 14 bytes in clear
    // and 24 + 14 + 16 = 54 sealed.
    sealed_.resize(kNonce + plain_.size() + kTag);
    auto* out = reinterpret_cast<unsigned char*>(sealed_.data());
    // Every record gets a fresh random nonce, because reusing one under the same key would break
    // the cipher. It is stored in front of the body, where the reader takes it from.
    randombytes_buf(out, kNonce);
    unsigned long long sealed_len = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + kNonce, &sealed_len, reinterpret_cast<const unsigned char*>(plain_.data()), plain_.size(), nullptr, 0,
        nullptr, out, key_->data());
    // The output held in clear for sealing does not stay behind in memory.
    secure_zero(plain_.data(), plain_.size());
    if (rc != 0) return;
    sealed_.resize(kNonce + static_cast<std::size_t>(sealed_len));
    body = &sealed_;
  }
  // The length field has only 4 bytes, so a larger body could not be described and is left out
  // whole.
  if (body->size() > UINT32_MAX) return;
  std::string length;
  put_le(length, body->size(), 4);
  put(length);
  put(*body);
  // The age is checked only when an event arrives; there is no timer behind it.
  if (now - last_flush_ > std::chrono::seconds(2)) {
    flush();
    last_flush_ = now;
  }
}

// ---- reading

Result<Recording> parse_recording(std::string_view bytes, const SecretKey* key) {
  const std::size_t lf = bytes.find('\n');
  // Without a line feed the whole input is the header, and the recording simply has no events.
  const std::string_view line = lf == std::string_view::npos ? bytes : bytes.substr(0, lf + 1);
  if (!is_valid_utf8(line)) return fail(std::string("le flux ne contient pas d'UTF-8 valide"));
  auto header = parse_header(line);
  if (!header) return fail(header.error());
  Recording rec;
  rec.header = std::move(*header);
  std::optional<SecretKey> copy;
  if (rec.header.encrypted) {
    if (!key) return fail(std::string(kRecordingLocked));
    if (sodium_init() < 0) return fail(std::string("libsodium indisponible"));
    copy = key->clone();
  }
  std::size_t pos = line.size();
  std::string plain;
  // A record cut short at the end, as an interrupted write leaves it, ends the loop without an
  // error, and the events before it are kept.
  while (bytes.size() - pos >= 4) {
    const std::uint64_t n = get_le(bytes, pos, 4);
    pos += 4;
    // Comparing with the remaining size, not with pos + n, avoids overflow, and the limit stops a
    // damaged length from being followed.
    if (n > kMaxRecordLength || bytes.size() - pos < n) break;
    const std::string_view body = bytes.substr(pos, n);
    pos += n;
    std::string_view view = body;
    if (copy) {
      if (n < kNonce) break;
      // A body shorter than nonce and tag cannot open with any key.
      plain.resize(n >= kNonce + kTag ? n - kNonce - kTag : 0);
      unsigned long long plain_len = 0;
      const auto* b = reinterpret_cast<const unsigned char*>(body.data());
      if (n < kNonce + kTag ||
          crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plain_len,
                                                     nullptr, b + kNonce, n - kNonce, nullptr, 0, b,
                                                     copy->data()) != 0) {
        // One record that fails authentication rejects the recording, so the events already
        // decrypted are wiped before they are freed.
        copy->wipe();
        secure_zero(plain.data(), plain.size());
        for (RecordEvent& e : rec.events) secure_zero(e.data.data(), e.data.size());
        return fail(std::string(kRecordingOtherKey));
      }
      view = std::string_view(plain.data(), static_cast<std::size_t>(plain_len));
    }
    // Eight bytes of time and one of kind are the least a body can hold; exactly 9 means an event
    // with empty data.
    if (view.size() < 9) break;
    rec.events.push_back(RecordEvent{get_le(view, 0, 8), static_cast<std::uint8_t>(view[8]), std::string(view.substr(9))});
  }
  if (copy) copy->wipe();
  secure_zero(plain.data(), plain.size());
  return rec;
}

Result<Recording> read_recording(const std::filesystem::path& path, const SecretKey* key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error_text());
  UniqueFd owned(fd);
  std::string bytes;
  struct stat st {};
  // The size is only a hint to save reallocations; the loop below reads to the end even if fstat
  // fails or the file grows.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
  }
  auto r = parse_recording(bytes, key);
  // The events hold their own copies of the data, so clearing the file's bytes leaves the result
  // intact.
  if (key) secure_zero(bytes.data(), bytes.size());
  return r;
}

}  // namespace calv
