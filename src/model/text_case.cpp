#include "model/text_case.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace calv {
namespace {

bool is_ascii(std::string_view text) noexcept {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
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

}  // namespace

void to_lower_full_into(std::string_view text, std::string& out) {
  out.clear();
  if (is_ascii(text)) {
    // The full mapping of ASCII is the plain A-Z to a-z mapping; no context rule applies.
    out.resize(text.size());
    std::transform(text.begin(), text.end(), out.begin(), ascii_lower);
    return;
  }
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
  if (lowered_needle.empty()) return true;
  if (is_ascii(haystack)) {
    // The lower-case form of ASCII text is ASCII of the same length, so compare while
    // lower-casing on the fly instead of building it.
    if (lowered_needle.size() > haystack.size()) return false;
    const std::size_t last = haystack.size() - lowered_needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
      std::size_t k = 0;
      while (k < lowered_needle.size() && ascii_lower(haystack[i + k]) == lowered_needle[k]) ++k;
      if (k == lowered_needle.size()) return true;
    }
    return false;
  }
  to_lower_full_into(haystack, scratch);
  return scratch.find(lowered_needle) != std::string::npos;
}

}  // namespace calv
