// Case-insensitive text handling for sorting and searching entries: full Unicode lower-casing
// (ICU, root locale, so no language-specific rule such as Turkish dotless i applies) and the
// byte-wise UTF-8 ordering the tree and the pickers sort by.
#pragma once

#include <string>
#include <string_view>

namespace calv {

// The full lower-case mapping of `text` (one character may become several, Σ becomes ς at the
// end of a word). Ill-formed UTF-8 is passed through as ICU leaves it.
std::string to_lower_full(std::string_view text);

// Same as to_lower_full, writing into `out` (its buffer is reused; its old content is dropped).
void to_lower_full_into(std::string_view text, std::string& out);

// Orders two UTF-8 texts byte by byte as unsigned values (a prefix comes first).
inline bool utf8_bytes_less(std::string_view a, std::string_view b) noexcept {
  // std::string_view compares through char_traits<char>, which compares as unsigned char.
  return a.compare(b) < 0;
}

// True when the lower-cased `haystack` contains `lowered_needle`, a text already passed through
// to_lower_full. `scratch` is a buffer the caller keeps across calls to avoid allocations.
bool lowered_contains(std::string_view haystack, std::string_view lowered_needle, std::string& scratch);
// Same, for a caller that already knows whether the needle is pure ASCII.
bool lowered_contains(std::string_view haystack, std::string_view lowered_needle, bool needle_is_ascii,
                      std::string& scratch);

// True when every byte is below 0x80.
bool is_ascii(std::string_view text) noexcept;

}  // namespace calv
