/*
 * Builds and recognises the stamped names of recorded files. A name is first cleaned character by
 * character, then cut, then put behind the local time, and recording_file_name adds folder and
 * extension. has_timestamp_prefix checks the same stamp layout from the other side, so the pattern
 * in stamped_stem and the shape there must change together.
 */
#include "session/record/record_names.hpp"

#include <unicode/uchar.h>

#include <ctime>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace calv {

namespace {

bool stem_char(char32_t c) {
  if (c == '-' || c == '_' || c == '.') return true;
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  // The alphabetic property leaves out digits, so the number categories are checked separately.
  const std::int8_t type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The first `n` characters of a UTF-8 text (an ill-formed byte counts as one).
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < text.size(); ++k) {
    char32_t cp = 0;
    const std::size_t before = pos;
    // The position is set explicitly after a failure, so each bad byte advances by exactly one
    // whatever the decoder did to it, and the loop cannot stall.
    if (!decode_utf8(text, pos, cp)) pos = before + 1;
  }
  return text.substr(0, pos);
}

}  // namespace

std::string sanitize_file_stem(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t before = pos;
    char32_t cp = 0;
    if (!decode_utf8(text, pos, cp)) {
      pos = before + 1;
      out += '_';
      continue;
    }
    if (stem_char(cp)) {
      // The original bytes are copied rather than encoded again: "é/b" gives "é_b".
      out.append(text.substr(before, pos - before));
    } else {
      out += '_';
    }
  }
  return out;
}

std::string local_time_text(const Clock& clock, std::int64_t unix_seconds, std::string_view pattern) {
  // The clock's offset is added before a UTC conversion, so the process's own time zone plays no
  // part. With an offset of 7200, second 0 reads 1970-01-01 02:00:00.
  const std::time_t t = static_cast<std::time_t>(unix_seconds + clock.local_offset(unix_seconds));
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A "%" at the very end has no field letter after it and is copied as it is.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    switch (pattern[++i]) {
      case 'Y': out += fmt::format("{:04}", tm.tm_year + 1900); break;
      case 'm': out += fmt::format("{:02}", tm.tm_mon + 1); break;
      case 'd': out += fmt::format("{:02}", tm.tm_mday); break;
      case 'H': out += fmt::format("{:02}", tm.tm_hour); break;
      case 'M': out += fmt::format("{:02}", tm.tm_min); break;
      case 'S': out += fmt::format("{:02}", tm.tm_sec); break;
      default: out += '%'; out += pattern[i]; break;
    }
  }
  return out;
}

std::string stamped_stem(const Clock& clock, std::int64_t unix_seconds, std::string_view name) {
  // Cleaning comes before the cut, so the 60 characters are counted on valid UTF-8 and the cut
  // never splits one.
  return fmt::format("{}_{}", local_time_text(clock, unix_seconds, "%Y-%m-%d_%H-%M-%S"),
                     first_chars(sanitize_file_stem(name), 60));
}

std::filesystem::path recording_file_name(const std::filesystem::path& folder, std::string_view name,
                                          std::string_view extension, const Clock& clock) {
  return folder / fmt::format("{}.{}", stamped_stem(clock, clock.now_unix(), name), extension);
}

bool has_timestamp_prefix(std::string_view name) {
  static constexpr std::string_view shape = "dddd-dd-dd_dd-dd-dd_";
  // A bare stamp with nothing after its last "_" is refused; this also keeps the loop below inside
  // the name.
  if (name.size() <= shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (shape[i] == 'd' ? (c < '0' || c > '9') : c != static_cast<unsigned char>(shape[i])) return false;
  }
  return true;
}

}  // namespace calv
