#include "model/text_case.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "base/utf8.hpp"

namespace calv {
namespace {

// Index of the first byte at or above 0x80, or the size; eight bytes at a time.
std::size_t first_non_ascii(std::string_view text) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return i;
  return text.size();
}

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// One case map for the root locale, opened once; ucasemap_utf8ToLower only reads it, so it
// may be shared between threads.
const UCaseMap* root_case_map() {
  static UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    return U_SUCCESS(status) ? m : nullptr;
  }();
  return map;
}

// In the root locale the full lower-case mapping of a character is its simple mapping, except
// for two: U+0130 (capital I with dot, which becomes two characters) and U+03A3 (capital sigma,
// whose form depends on the letters around it). Texts without those two are mapped character by
// character with ICU's property lookup, which is several times faster than the full case map;
// the rest goes through the case map. Returns false when the text needs the case map.
bool lower_per_character(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      out.push_back(ascii_lower(static_cast<char>(c)));
      ++pos;
      continue;
    }
    char32_t cp = 0;
    if (!decode_utf8(text, pos, cp)) return false;  // leave ill-formed text to ICU's own rules
    if (cp == 0x130 || cp == 0x3A3) return false;
    append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
  }
  return true;
}

}  // namespace

bool is_ascii(std::string_view text) noexcept { return first_non_ascii(text) == text.size(); }

void to_lower_full_into(std::string_view text, std::string& out) {
  out.clear();
  if (is_ascii(text)) {
    // The full mapping of ASCII is the plain A-Z to a-z mapping; no context rule applies.
    out.resize(text.size());
    std::transform(text.begin(), text.end(), out.begin(), ascii_lower);
    return;
  }
  out.reserve(text.size() + 8);
  if (lower_per_character(text, out)) return;
  out.clear();
  const UCaseMap* map = root_case_map();
  if (!map || text.size() > static_cast<std::size_t>(INT32_MAX / 3)) {
    out.assign(text);  // cannot happen with real names; keep the text rather than lose it
    return;
  }
  // Lower-casing grows a UTF-8 text by at most half again (İ, 2 bytes, becomes 3); start with
  // room for that and retry once with the exact size ICU reports.
  out.resize(text.size() + text.size() / 2 + 4);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                     static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n) + 1);
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(n));
    return;
  }
  out.assign(text);
}

std::string to_lower_full(std::string_view text) {
  std::string out;
  to_lower_full_into(text, out);
  return out;
}

bool lowered_contains(std::string_view haystack, std::string_view lowered_needle, std::string& scratch) {
  return lowered_contains(haystack, lowered_needle, is_ascii(lowered_needle), scratch);
}

bool lowered_contains(std::string_view haystack, std::string_view lowered_needle, bool needle_is_ascii,
                      std::string& scratch) {
  if (lowered_needle.empty()) return true;
  // Only two characters outside ASCII lower-case to ASCII letters: U+0130 (to i and a combining
  // dot) and the Kelvin sign U+212A (to k). Without them, the ASCII characters of the lower-cased
  // text are exactly the lower-cased ASCII characters of the text, in place, and every other
  // byte stays above 0x7F; so an ASCII needle can be sought in the text itself, lower-casing
  // each byte as it is compared. Text that is all ASCII cannot contain a needle that is not.
  const std::size_t first_high = first_non_ascii(haystack);
  bool plain = true;
  if (first_high == haystack.size()) {
    if (!needle_is_ascii) return false;
  } else if (needle_is_ascii) {
    for (std::size_t i = first_high; i < haystack.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(haystack[i]);
      if ((c == 0xC4 && i + 1 < haystack.size() && static_cast<unsigned char>(haystack[i + 1]) == 0xB0) ||
          (c == 0xE2 && haystack.substr(i, 3) == "\xE2\x84\xAA")) {
        plain = false;
        break;
      }
    }
  } else {
    plain = false;
  }
  if (plain) {
    if (lowered_needle.size() > haystack.size()) return false;
    const std::size_t last = haystack.size() - lowered_needle.size();
    const char first = lowered_needle[0];
    const bool letter = first >= 'a' && first <= 'z';
    for (std::size_t i = 0; i <= last; ++i) {
      // For a letter, c | 0x20 equals it exactly for the letter in either case.
      const char c = haystack[i];
      if (letter ? static_cast<char>(c | 0x20) != first : c != first) continue;
      std::size_t k = 1;
      while (k < lowered_needle.size() && ascii_lower(haystack[i + k]) == lowered_needle[k]) ++k;
      if (k == lowered_needle.size()) return true;
    }
    return false;
  }
  to_lower_full_into(haystack, scratch);
  return scratch.find(lowered_needle) != std::string::npos;
}

}  // namespace calv
