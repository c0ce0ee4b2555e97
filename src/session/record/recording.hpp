// Session recordings (.enr): one line of compact JSON, the Header, then records, each a
// 32-bit little-endian length followed by its body. A body is the event's time in
// milliseconds since creation (64-bit little-endian), its kind byte and its data; in a
// sealed recording it is a fresh 24-byte nonce followed by that body encrypted with
// XChaCha20-Poly1305 under the store's recording key. No trailer, no index: a recording
// ends where its file ends, and a file cut short keeps every complete record.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/fd.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"

namespace calv {

namespace record_event {
inline constexpr std::uint8_t kOutput = 'o';  // terminal output, raw
inline constexpr std::uint8_t kResize = 'r';  // columns then rows, u16 little-endian each
inline constexpr std::uint8_t kImage = 'j';   // one complete JPEG file
}  // namespace record_event

struct RecordingHeader {
  std::string kind;  // "term" or "image"
  std::string name;
  std::string target;
  std::int64_t start = 0;  // Unix time of creation
  bool encrypted = false;
  friend bool operator==(const RecordingHeader&, const RecordingHeader&) = default;
};

struct RecordEvent {
  std::uint64_t time_ms = 0;
  std::uint8_t kind = 0;
  std::string data;
  friend bool operator==(const RecordEvent&, const RecordEvent&) = default;
};

struct Recording {
  RecordingHeader header;
  std::vector<RecordEvent> events;
};

// The largest record length a reader accepts.
inline constexpr std::uint32_t kMaxRecordLength = 64u * 1024 * 1024;
// Bytes a sealed body adds to the plain one: nonce and tag.
inline constexpr std::size_t kSealOverhead = 24 + 16;

inline constexpr std::string_view kRecordingUnreadable = "Fichier d'enregistrement illisible";
inline constexpr std::string_view kRecordingLocked =
    "Enregistrement chiffré : déverrouillez le coffre (et définissez le même mot de passe maître)";
inline constexpr std::string_view kRecordingOtherKey =
    "Déchiffrement impossible : enregistrement fait avec un autre mot de passe maître";

// The header line without its line feed: keys in order, no spaces.
std::string header_json(const RecordingHeader& h);
// Reads a header from JSON text (a trailing line feed allowed): all five keys, none twice,
// unknown keys skipped, or the five values as an array in order.
Result<RecordingHeader> parse_header(std::string_view text);

// The header line of the file at `path`, read through at most `max_bytes` bytes.
Result<RecordingHeader> read_header_line(const std::filesystem::path& path, std::size_t max_bytes = 65536);

// One recording being written, by one thread. Writes go through a buffer of 8,192 bytes,
// flushed when an event arrives more than 2 seconds after the last flush, and when the
// recorder ends.
class Recorder {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Creates `folder` (and its parents), then "<stamp>_<name>.enr" in it, exclusively, mode
  // 0600; the header line goes into the buffer. Sealed when `key` is given.
  static Result<Recorder> create(const std::filesystem::path& folder, std::string_view kind, std::string_view name,
                                 std::string_view target, const SecretKey* key, const Clock& clock = system_clock());

  Recorder(Recorder&&) noexcept = default;
  Recorder& operator=(Recorder&&) = delete;
  ~Recorder();

  // One event at the clock's current time. Errors are swallowed: the recording lacks it.
  void write_event(std::uint8_t kind, std::string_view data);
  // The same for an event that happened at `at` (a writer thread stamps what it was handed).
  void write_event_at(std::uint8_t kind, std::string_view data, Clock::Mono at);
  const Clock& clock() const { return *clock_; }
  // Flushes and closes; later events are dropped.
  void close();

  const std::filesystem::path& path() const { return path_; }
  bool encrypted() const { return key_.has_value(); }

 private:
  Recorder() = default;
  void put(std::string_view bytes);
  void flush();

  UniqueFd fd_;
  std::filesystem::path path_;
  std::string buf_;
  Clock::Mono created_{};
  Clock::Mono last_flush_{};
  std::optional<SecretKey> key_;
  const Clock* clock_ = nullptr;
  std::string plain_, sealed_;  // reused from one event to the next
};

// Reads a whole recording. Errors: the system's text when the file cannot be opened or
// its first line read, kRecordingUnreadable for a bad header, kRecordingLocked for a sealed
// recording without a key, kRecordingOtherKey when a record does not open with the key. A
// truncated record, a length over 64 MiB or a body too short to hold an event ends the
// list without an error.
Result<Recording> read_recording(const std::filesystem::path& path, const SecretKey* key);
// The same over bytes already in memory.
Result<Recording> parse_recording(std::string_view bytes, const SecretKey* key);

}  // namespace calv
