/*
 * Scores a query against a text in one greedy pass from left to right over folded characters. Both
 * sides go through the same fold, so case and French accents cannot set them apart. The query also
 * loses its white space, while the text keeps it, because the scorer looks at the character before
 * each match. The functions that take raw text fold it and hand over to fuzzy_score_prefolded,
 * which does the matching.
 */
#include "app/palette/fuzzy.hpp"

#include <unicode/uchar.h>

#include "base/utf8.hpp"

namespace calv {

namespace {

// The French accented letters, once lower-cased, and what they fold to.
char32_t fold_french(char32_t c) {
  switch (c) {
    case U'à': case U'â': case U'ä': return U'a';
    case U'ç': return U'c';
    case U'è': case U'é': case U'ê': case U'ë': return U'e';
    case U'î': case U'ï': return U'i';
    case U'ô': case U'ö': return U'o';
    case U'ù': case U'û': case U'ü': return U'u';
    default: return c;
  }
}

bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_isalnum(static_cast<UChar32>(c)) != 0;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

// Decodes `text`, folding each character; `skip_space` drops white space (the query's reader).
template <typename Out>
void fold_into(std::string_view text, bool skip_space, Out& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    char32_t c;
    if (b < 0x80) {
      c = b;
      ++pos;
    } else if (!decode_utf8(text, pos, c)) {
      c = 0xFFFD;  // an ill-formed sequence counts as one character matching nothing typed
    }
    if (skip_space && is_white_space(c)) continue;
    out.push_back(fold_search_char(c));
  }
}

}  // namespace

char32_t fold_search_char(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  // In Latin-1 the capitals from À to Þ sit 32 below their small forms; 0xD7, the multiplication
  // sign, has none. É (0xC9) becomes é (0xE9), which then folds to e.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c += 32;
  else if (c > 0xFF) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return fold_french(c);
}

std::u32string fold_search_query(std::string_view query) {
  std::u32string q;
  fold_into(query, true, q);
  return q;
}

void fold_search_candidate(std::string_view text, std::u32string& out) {
  out.clear();
  fold_into(text, false, out);
}

std::optional<std::int32_t> fuzzy_score_folded(const std::u32string& q, std::string_view text,
                                               std::u32string& t) {
  if (q.empty()) return 0;
  fold_search_candidate(text, t);
  return fuzzy_score_prefolded(q, t);
}

std::optional<std::int32_t> fuzzy_score_prefolded(std::u32string_view q, std::u32string_view t, bool* subsequence) {
  if (subsequence) *subsequence = true;
  if (q.empty()) return 0;
  if (subsequence) *subsequence = false;
  if (t.empty()) return std::nullopt;
  std::size_t qi = 0;
  std::int32_t s = 0;
  bool prev_matched = false;
  if (t[0] == q[0]) {
    s = 7;
    qi = 1;
    prev_matched = true;
  }
  // Takes the first occurrence of each query character and never goes back for a better one. "ab"
  // against "a b" earns 7 for the start, then 1 + 6 for b after a space: 14.
  for (std::size_t k = 1; k < t.size() && qi < q.size(); ++k) {
    if (t[k] != q[qi]) {
      prev_matched = false;
      continue;
    }
    s += 1;
    if (prev_matched) s += 4;
    if (!is_alnum(t[k - 1])) s += 6;
    ++qi;
    prev_matched = true;
  }
  if (qi < q.size()) return std::nullopt;
  if (subsequence) *subsequence = true;
  const auto qlen = static_cast<std::int32_t>(q.size());
  // Scattered matches are refused: "abc" in "xaxbxc" earns 3 where 9 are needed. *subsequence is
  // already true by then, so the caller still learns that the characters were there.
  if (s < 3 * qlen) return std::nullopt;
  // The length penalty comes after the threshold, so it lowers the rank but never rejects.
  return s - static_cast<std::int32_t>(t.size()) / 8;
}

std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view text) {
  std::u32string scratch;
  return fuzzy_score_folded(fold_search_query(query), text, scratch);
}

}  // namespace calv
