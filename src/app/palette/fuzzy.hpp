// The forgiving match of the command palette: every character of the query must appear in
// the candidate in order; matches at the start, after a separator and in runs score more.
// Both texts are folded first: lower case through the Unicode mapping, and the French
// accented letters to their base letter (é, è, ê, ë to e ...; ñ or á stay as they are).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calv {

// One character folded: lower-cased, then the fifteen French accented letters to their base.
char32_t fold_search_char(char32_t c);

// The query's folded characters without any Unicode white space.
std::u32string fold_search_query(std::string_view query);
// The candidate's folded characters, white space kept, into `out` (its buffer reused).
void fold_search_candidate(std::string_view text, std::u32string& out);

// The score of `text` for `query`, or none when it does not match. An empty (or all white
// space) query scores 0 against anything.
std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view text);

// The same with the query already folded; `scratch` holds the folded candidate between calls.
std::optional<std::int32_t> fuzzy_score_folded(const std::u32string& query, std::string_view text,
                                               std::u32string& scratch);

// The score of a candidate folded beforehand (fold_search_candidate). `subsequence`, when
// given, tells whether every character of the query appears in order, whatever the score:
// a longer query typed after this one can only match candidates where it did.
std::optional<std::int32_t> fuzzy_score_prefolded(std::u32string_view query, std::u32string_view folded,
                                                  bool* subsequence = nullptr);

}  // namespace calv
