/*
 * Decodes, checks, repairs and encodes UTF-8. Checking, repair and counting step through the text
 * with decode_utf8, which moves the caller's position forward by at least one byte even on
 * failure, so their loops end. Repair copies the valid prefix whole and decodes again only from
 * the first bad byte.
 */
#include "base/utf8.hpp"

namespace calv {

namespace {

// Length of the sequence a lead byte starts, and the allowed range of its second byte.
struct Lead {
  int len;
  unsigned char lo, hi;
};

// The narrowed second-byte ranges shut out overlongs (E0, F0), surrogates (ED) and values past
// U+10FFFF (F4). Length 0 marks a byte that cannot start a sequence, such as 80 or C0.
Lead lead_of(unsigned char b) noexcept {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

// `pos` must be below text.size(), as the first byte is read unchecked; `cp` is left untouched on
// failure.
bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& cp) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  unsigned char b0 = s[pos];
  Lead lead = lead_of(b0);
  if (lead.len == 1) {
    cp = b0;
    ++pos;
    return true;
  }
  if (lead.len == 0) {
    ++pos;
    return false;
  }
  std::size_t i = pos + 1;
  // Keeps the lead's payload bits: for length 3 the mask is 0x0F, so E2 82 AC gives 0x2, 0x82,
  // then 0x20AC.
  char32_t value = b0 & (0x7F >> lead.len);
  for (int k = 1; k < lead.len; ++k, ++i) {
    if (i >= n) {
      pos = i;
      return false;
    }
    unsigned char b = s[i];
    unsigned char lo = k == 1 ? lead.lo : 0x80;
    unsigned char hi = k == 1 ? lead.hi : 0xBF;
    if (b < lo || b > hi) {
      // The offending byte is not consumed, since it may start the next sequence: E2 41 fails with
      // `pos` on 41.
      pos = i;
      return false;
    }
    value = (value << 6) | (b & 0x3F);
  }
  pos = i;
  cp = value;
  return true;
}

std::size_t valid_utf8_prefix(std::string_view text) noexcept {
  std::size_t pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    // Fast path over ASCII.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t at = pos;
    if (!decode_utf8(text, pos, cp)) return at;
  }
  return pos;
}

bool is_valid_utf8(std::string_view text) noexcept { return valid_utf8_prefix(text) == text.size(); }

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string sanitize_utf8(std::string_view text) {
  std::size_t ok = valid_utf8_prefix(text);
  if (ok == text.size()) return std::string(text);
  std::string out(text.substr(0, ok));
  // Only an estimate: a single bad byte grows to three, so many of them can still make the string
  // reallocate.
  out.reserve(text.size() + 8);
  std::size_t pos = ok;
  char32_t cp;
  while (pos < text.size()) {
    std::size_t at = pos;
    if (decode_utf8(text, pos, cp)) {
      out.append(text.substr(at, pos - at));
    } else {
      out.append("\xEF\xBF\xBD");
    }
  }
  return out;
}

std::size_t scalar_count(std::string_view text) noexcept {
  std::size_t n = 0, pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    (void)decode_utf8(text, pos, cp);
    // Failures count too: E2 41 gives 2.
    ++n;
  }
  return n;
}

}  // namespace calv
