// The one JSON writer of the program: the persisted records, the data file's envelope and the
// askpass lines. It appends straight into one growing buffer (a std::string, or a SecretString
// for text that holds secrets), with no per-value allocation.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "base/utf8.hpp"
#include "model/json_number_text.hpp"

namespace calv::json {

// `Buf` is std::string or SecretString: anything with size(), resize() and data().
// The buffer is grown geometrically and trimmed to the written length by finish() or the
// destructor.
template <typename Buf>
class Writer {
 public:
  explicit Writer(Buf& out) : out_(out), pos_(out.size()) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { finish(); }

  void finish() {
    if (out_.size() != pos_) out_.resize(pos_);
  }

  void ch(char c) {
    ensure(1);
    out_.data()[pos_++] = c;
  }
  void raw(std::string_view s) {
    ensure(s.size());
    std::memcpy(out_.data() + pos_, s.data(), s.size());
    pos_ += s.size();
  }
  void spaces(std::size_t n) {
    ensure(n);
    std::memset(out_.data() + pos_, ' ', n);
    pos_ += n;
  }
  void u64(std::uint64_t v) {
    ensure(20);
    auto r = std::to_chars(out_.data() + pos_, out_.data() + pos_ + 20, v);
    pos_ = static_cast<std::size_t>(r.ptr - out_.data());
  }
  void i64(std::int64_t v) {
    ensure(20);
    auto r = std::to_chars(out_.data() + pos_, out_.data() + pos_ + 20, v);
    pos_ = static_cast<std::size_t>(r.ptr - out_.data());
  }
  void boolean(bool b) { raw(b ? std::string_view("true") : std::string_view("false")); }
  void null() { raw("null"); }
  // A finite float in its shortest form; a non-finite one (which no setter should let in)
  // is written as `fallback`, so the file always reads back.
  void f32(float f, float fallback) {
    if (!(f - f == 0)) f = fallback;
    ensure(40);
    pos_ += f32_text(f, out_.data() + pos_);
  }
  // A JSON string: quotation mark, backslash and control characters escaped, everything else
  // as its UTF-8 bytes; an ill-formed UTF-8 sequence becomes U+FFFD.
  void str(std::string_view s);
  // `"name":` (or `"name": ` when `spaced`); member names are plain ASCII.
  void key(std::string_view name, bool spaced = false) {
    ensure(name.size() + 4);
    char* p = out_.data() + pos_;
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    if (spaced) *p++ = ' ';
    pos_ = static_cast<std::size_t>(p - out_.data());
  }

  std::size_t size() const noexcept { return pos_; }

 private:
  void ensure(std::size_t n) {
    if (pos_ + n > out_.size()) grow(n);
  }
  void grow(std::size_t n) {
    std::size_t want = out_.size() * 2;
    if (want < pos_ + n + 256) want = pos_ + n + 256;
    out_.resize(want);
  }

  Buf& out_;
  std::size_t pos_;
};

namespace detail {

inline constexpr char kHex[] = "0123456789abcdef";

// A byte written as it stands: ASCII, neither a control character, a quotation mark nor a
// reverse solidus.
inline bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The same test on eight bytes at once.
inline bool plain_bytes8(const char* s) {
  std::uint64_t v;
  std::memcpy(&v, s, 8);
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const std::uint64_t control = (v - ones * 0x20) & ~v;
  const std::uint64_t q = v ^ (ones * '"');
  const std::uint64_t quote = (q - ones) & ~q;
  const std::uint64_t b = v ^ (ones * '\\');
  const std::uint64_t solidus = (b - ones) & ~b;
  return ((control | quote | solidus | v) & highs) == 0;
}

}  // namespace detail

template <typename Buf>
void Writer<Buf>::str(std::string_view s) {
  const char* src = s.data();
  const std::size_t n = s.size();
  // Room for the text, its quotes and a few escapes; more escapes or replacements ask for
  // more when they come, so a long text (a plain data file inside its envelope) does not
  // reserve several times its size.
  ensure(n + n / 4 + 16);
  char* p = out_.data() + pos_;
  auto room = [&](std::size_t more) {
    pos_ = static_cast<std::size_t>(p - out_.data());
    ensure(more);
    p = out_.data() + pos_;
  };
  *p++ = '"';
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = i;
    while (i + 8 <= n && detail::plain_bytes8(src + i)) i += 8;
    while (i < n && detail::plain_byte(static_cast<unsigned char>(src[i]))) ++i;
    std::memcpy(p, src + run, i - run);
    p += i - run;
    if (i == n) break;
    const unsigned char c = static_cast<unsigned char>(src[i]);
    if (c >= 0x80) {
      const std::size_t at = i;
      char32_t cp;
      if (decode_utf8(s, i, cp)) {
        std::memcpy(p, src + at, i - at);
        p += i - at;
      } else {
        room(n - at + 4);
        std::memcpy(p, "\xEF\xBF\xBD", 3);
        p += 3;
      }
      continue;
    }
    room(n - i + 6);
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case 0x08: *p++ = 'b'; break;
      case 0x09: *p++ = 't'; break;
      case 0x0A: *p++ = 'n'; break;
      case 0x0C: *p++ = 'f'; break;
      case 0x0D: *p++ = 'r'; break;
      default:
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = detail::kHex[c >> 4];
        *p++ = detail::kHex[c & 0xF];
    }
    ++i;
  }
  *p++ = '"';
  pos_ = static_cast<std::size_t>(p - out_.data());
}

}  // namespace calv::json
