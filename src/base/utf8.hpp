// UTF-8 checks and repair for text that enters from outside.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace calv {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

// Length in bytes of the longest valid UTF-8 prefix of `text`.
std::size_t valid_utf8_prefix(std::string_view text) noexcept;

// Replaces every ill-formed sequence with U+FFFD, one replacement per maximal ill-formed
// subpart (the "substitution of maximal subparts" practice of Unicode, chapter 3).
std::string sanitize_utf8(std::string_view text);

// Appends the UTF-8 form of a scalar value (surrogates and values past U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// Number of Unicode scalar values of a text (an ill-formed sequence counts once).
std::size_t scalar_count(std::string_view text) noexcept;

// Decodes one scalar value at `text[pos]`; on success advances `pos` and returns true.
// On an ill-formed sequence advances `pos` past its maximal subpart and returns false.
bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& cp) noexcept;

}  // namespace calv
