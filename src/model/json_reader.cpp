/*
 * Reads JSON text in one forward pass over a byte position, handing back typed values or throwing
 * an `Error` with line and column. The typed readers, the structure steps and the skipping code
 * share that position, so a step must leave it exactly where the next one expects to start.
 * Strings without escapes are views into the input, while escaped ones are built in a scratch
 * buffer that the next string overwrites. A container is read as `enter`, opening bracket,
 * repeated `next_element` or `next_key`, `leave`, then `end_seq` or `end_map`. Value errors start
 * without a place and get one from `fix`, while syntax errors are placed as they are thrown.
 */
#include "model/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

#include "base/utf8.hpp"
#include "model/json_number_text.hpp"

namespace calv::json {

std::string Error::text() const {
  if (!positioned || line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string_view code_text(Code code) noexcept {
  switch (code) {
    case Code::EofWhileParsingList: return "EOF while parsing a list";
    case Code::EofWhileParsingObject: return "EOF while parsing an object";
    case Code::EofWhileParsingString: return "EOF while parsing a string";
    case Code::EofWhileParsingValue: return "EOF while parsing a value";
    case Code::ExpectedColon: return "expected `:`";
    case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Code::ExpectedSomeIdent: return "expected ident";
    case Code::ExpectedSomeValue: return "expected value";
    case Code::ExpectedDoubleQuote: return "expected `\"`";
    case Code::InvalidEscape: return "invalid escape";
    case Code::InvalidNumber: return "invalid number";
    case Code::NumberOutOfRange: return "number out of range";
    case Code::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Code::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeAString: return "key must be a string";
    case Code::ExpectedNumericKey: return "invalid value: expected key to be a number in quotes";
    case Code::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case Code::TrailingComma: return "trailing comma";
    case Code::TrailingCharacters: return "trailing characters";
    case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Code::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  // Reached when the value matches none of the cases above, so the function still returns a valid
  // text.
  return "invalid JSON";
}

// ---------------------------------------------------------------- descriptions of values

std::string describe_float(double f) { return fmt::format("floating point `{}`", shortest_double_text(f)); }

// Characters from U+0080 up that a debugging print shows escaped: the invisible ones (format
// characters, separators other than the space, private use, unassigned) and those that
// combine with the character before them.
struct CodeRange {
  // Both ends belong to the range.
  char32_t first, last;
};
// The ranges must be in ascending order and must not overlap, because the search in
// `debug_escaped` examines a single candidate range.
constexpr CodeRange kDebugEscaped[] = {
#include "model/json_debug_escape.inc"
};

bool debug_escaped(char32_t cp) {
  // Finds the first range that starts after `cp`; the one before it is then the sole range that
  // can hold `cp`. When no range starts at or below `cp`, the result is the table's beginning and
  // the answer is false.
  auto it = std::upper_bound(std::begin(kDebugEscaped), std::end(kDebugEscaped), cp,
                             [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != std::begin(kDebugEscaped) && cp <= std::prev(it)->last;
}

std::string describe_str(std::string_view s) {
  // Quoted and escaped the way a debugging print shows a string.
  std::string out = "string \"";
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t at = pos;
    char32_t cp = 0;
    if (!decode_utf8(s, pos, cp)) {
      // These bytes are U+FFFD, the replacement character, so the message stays valid UTF-8 even
      // when the input is not.
      out.append("\xEF\xBF\xBD");
      continue;
    }
    switch (cp) {
      case '\t': out.append("\\t"); break;
      case '\r': out.append("\\r"); break;
      case '\n': out.append("\\n"); break;
      case '\\': out.append("\\\\"); break;
      case '"': out.append("\\\""); break;
      case 0: out.append("\\0"); break;
      default:
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && debug_escaped(cp)))
          out.append(fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp)));
        else
          out.append(s.substr(at, pos - at));
    }
  }
  out.push_back('"');
  return out;
}

// An integer beyond 64 bits is shown by its source text, since neither integer field can hold it.
// A float that overflowed is also shown as written, so the message says 1e999 rather than an
// infinity.
std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return fmt::format("integer `{}`", n.u);
    case Number::Kind::I64: return fmt::format("integer `{}`", n.i);
    case Number::Kind::Big: return fmt::format("integer `{}`", n.text);
    case Number::Kind::F64:
      if (std::isfinite(n.f)) return describe_float(n.f);
      return fmt::format("floating point `{}`", n.text);
  }
  return {};
}

// The error leaves here without a place, because these helpers do not know the reader's position.
// Reading methods catch it, call `fix` and throw it on.
void throw_custom(std::string message) { throw Error{std::move(message)}; }
void throw_invalid_type(std::string_view found, std::string_view expected) {
  throw_custom(fmt::format("invalid type: {}, expected {}", found, expected));
}
void throw_invalid_value(std::string_view found, std::string_view expected) {
  throw_custom(fmt::format("invalid value: {}, expected {}", found, expected));
}
void throw_invalid_length(std::size_t n, std::string_view expected) {
  throw_custom(fmt::format("invalid length {}, expected {}", n, expected));
}
void throw_duplicate_field(std::string_view field) { throw_custom(fmt::format("duplicate field `{}`", field)); }
void throw_missing_field(std::string_view field) { throw_custom(fmt::format("missing field `{}`", field)); }
// The wording depends on the number of names: two give "expected `A` or `B`", three or more give
// "expected one of `A`, `B`, `C`".
void throw_unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string s = fmt::format("unknown variant `{}`, ", found);
  if (names.empty()) {
    s.append("there are no variants");
  } else if (names.size() == 1) {
    s.append(fmt::format("expected `{}`", names[0]));
  } else if (names.size() == 2) {
    s.append(fmt::format("expected `{}` or `{}`", names[0], names[1]));
  } else {
    s.append("expected one of ");
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) s.append(", ");
      s.append(fmt::format("`{}`", names[i]));
    }
  }
  throw_custom(std::move(s));
}

// ---------------------------------------------------------------- places

namespace {

struct Place {
  std::size_t line, column;
};

Place place_of(std::string_view text, std::size_t i) {
  i = std::min(i, text.size());
  std::string_view before = text.substr(0, i);
  std::size_t nl = before.rfind('\n');
  std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + start, '\n'));
  return {line, i - start};
}

}  // namespace

// Meant for use after the offending byte has been consumed: the count of bytes up to `i_` is then
// that byte's column counted from 1.
void Reader::error(Code code) const { error_at(code, i_); }

void Reader::error_at(Code code, std::size_t i) const {
  Place p = place_of(text_, i);
  throw Error{std::string(code_text(code)), true, p.line, p.column};
}

// Meant for a byte that was looked at but not consumed, hence the extra 1. In "[1 2]" the reader
// stops before the 2 at offset 3 and reports column 4. The cap keeps the place inside the text
// when the input has ended.
void Reader::peek_error(Code code) const {
  Place p = place_of(text_, std::min(text_.size(), i_ + 1));
  throw Error{std::string(code_text(code)), true, p.line, p.column};
}

// Keeps a place that is already set, so an error passing through several catch blocks keeps its
// innermost position. While `unplaced_` is above zero the error is left without one.
void Reader::fix(Error& e) const {
  if (e.positioned || unplaced_ > 0) return;
  Place p = place_of(text_, i_);
  e.positioned = true;
  e.line = p.line;
  e.column = p.column;
}

void Reader::end() {
  // A negative result from `skip_ws` is the end of the text; after a complete value nothing but
  // white space may remain.
  if (skip_ws() >= 0) peek_error(Code::TrailingCharacters);
}

void Reader::enter() {
  // The count is lowered before the test, so a budget of N lets N-1 containers be open at once and
  // refuses the next. A matching `leave` has to follow, or sibling containers would use up the
  // budget.
  if (--remaining_depth_ == 0) peek_error(Code::RecursionLimitExceeded);
}

// ---------------------------------------------------------------- numbers

namespace {

// a * 10 + b would exceed c
template <typename T>
constexpr bool overflows(T a, T b, T c) {
  // Compares before multiplying, so the check itself cannot overflow. For the largest 64-bit
  // value, 18446744073709551615, an accumulated 1844674407370955161 still accepts the digit 5 but
  // not 6.
  return a >= c / 10 && (a > c / 10 || b > c % 10);
}

}  // namespace

Number Reader::parse_any_number() {
  std::size_t start = i_;
  Number n;
  if (peek() == '-') {
    eat();
    n = parse_integer(false, start);
  } else {
    n = parse_integer(true, start);
  }
  // Set here for whichever path parsed the number, and covers the sign, fraction and exponent.
  // `read_f32` and `describe` depend on it. It is a view, so it lives no longer than the input.
  n.text = text_.substr(start, i_ - start);
  return n;
}

Number Reader::parse_integer(bool positive, std::size_t start) {
  int next = next_char();
  if (next < 0) error(Code::EofWhileParsingValue);
  if (next == '0') {
    int p = peek();
    // JSON allows no leading zeros: "0" and "0.5" pass, "01" fails at the 1.
    if (p >= '0' && p <= '9') peek_error(Code::InvalidNumber);
    return parse_number_tail(positive, 0, start);
  }
  if (next >= '1' && next <= '9') {
    std::uint64_t significand = static_cast<std::uint64_t>(next - '0');
    for (;;) {
      int p = peek();
      if (p >= '0' && p <= '9') {
        std::uint64_t digit = static_cast<std::uint64_t>(p - '0');
        // The digit that does not fit is still unread, so `parse_long_integer` continues with it.
        if (overflows<std::uint64_t>(significand, digit, UINT64_MAX)) return parse_long_integer(positive, start);
        eat();
        significand = significand * 10 + digit;
      } else {
        return parse_number_tail(positive, significand, start);
      }
    }
  }
  error(Code::InvalidNumber);
}

// Decides the kind once the integer digits have ended: a point or an exponent makes a float,
// anything else a whole number. The character that ended the digits stays unread.
Number Reader::parse_number_tail(bool positive, std::uint64_t significand, std::size_t start) {
  int p = peek();
  if (p == '.') return parse_decimal(positive, significand, start);
  if (p == 'e' || p == 'E') return parse_exponent(positive, significand, start);
  Number n;
  // -0 is the integer 0.
  if (positive || significand == 0) {
    n.kind = Number::Kind::U64;
    n.u = significand;
    return n;
  }
  // The negative range reaches one further than the positive. For -9223372036854775808 the
  // significand is 2^63; the unsigned subtraction from 0 gives 2^63 again, and the conversion
  // turns that into the smallest `int64_t`.
  if (significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
    n.kind = Number::Kind::I64;
    n.i = static_cast<std::int64_t>(0 - significand);
    return n;
  }
  // Below the signed range.
  return finish_float(start, Number::Kind::Big);
}

// Scans the remaining digits without accumulating them, as the value is later computed from the
// text.
Number Reader::parse_long_integer(bool positive, std::size_t start) {
  for (;;) {
    int p = peek();
    if (p >= '0' && p <= '9') {
      eat();
    } else if (p == '.') {
      // The 1 stands for "not zero": a number that overflowed 64 bits cannot be zero, and the
      // later steps ask nothing more of the significand.
      return parse_decimal(positive, 1, start);
    } else if (p == 'e' || p == 'E') {
      return parse_exponent(positive, 1, start);
    } else {
      return finish_float(start, Number::Kind::Big);
    }
  }
}

Number Reader::parse_decimal(bool positive, std::uint64_t significand, std::size_t start) {
  eat();  // '.'
  bool digits = false;
  for (;;) {
    int p = peek();
    if (p < '0' || p > '9') break;
    eat();
    digits = true;
    // Only whether the digits are all zero matters further on (an exponent beyond any float
    // makes zero out of a zero value and an infinity out of any other).
    if (p != '0') significand = 1;
  }
  // A point needs at least one digit after it. "1.x" is an invalid number at the x, while "1." at
  // the end of the text is reported as an unexpected end.
  if (!digits) {
    if (!at_end()) peek_error(Code::InvalidNumber);
    peek_error(Code::EofWhileParsingValue);
  }
  int p = peek();
  if (p == 'e' || p == 'E') return parse_exponent(positive, significand, start);
  return finish_float(start, Number::Kind::F64);
}

Number Reader::parse_exponent(bool positive, std::uint64_t significand, std::size_t start) {
  eat();  // 'e'
  bool positive_exp = true;
  int p = peek();
  if (p == '+') {
    eat();
  } else if (p == '-') {
    eat();
    positive_exp = false;
  }
  int next = next_char();
  if (next < 0) error(Code::EofWhileParsingValue);
  if (next < '0' || next > '9') error(Code::InvalidNumber);
  // The exponent is accumulated just to notice one that does not fit 32 bits. In the usual case
  // the value comes from `finish_float`, which reads the whole text again.
  std::int32_t exp = next - '0';
  for (;;) {
    p = peek();
    if (p < '0' || p > '9') break;
    eat();
    std::int32_t digit = p - '0';
    if (overflows<std::int32_t>(exp, digit, INT32_MAX)) {
      // An exponent beyond any float: an infinity for a non-zero value pushed upwards, zero
      // otherwise.
      Number n;
      n.kind = Number::Kind::F64;
      // "1e99999999999" becomes an infinity marked out of range, while "0e99999999999" and
      // "1e-99999999999" become zero with no mark. The mark sits just after the digit that
      // overflowed, not at the end of the number.
      if (significand != 0 && positive_exp) {
        n.out_of_range_at = i_;
        n.f = positive ? HUGE_VAL : -HUGE_VAL;
      } else {
        n.f = positive ? 0.0 : -0.0;
      }
      // The remaining digits must still be consumed, or the next step would take them for stray
      // characters.
      for (;;) {
        p = peek();
        if (p < '0' || p > '9') break;
        eat();
      }
      return n;
    }
    exp = exp * 10 + digit;
  }
  return finish_float(start, Number::Kind::F64);
}

// Converts the source text from `start` to the current position, so the sign is included and
// rounding happens once. An overflow is recorded instead of thrown, leaving the decision to the
// caller; `check_value` refuses it on request.
Number Reader::finish_float(std::size_t start, Number::Kind kind) {
  Number n;
  n.kind = kind;
  bool overflow = false;
  n.f = decimal_text_to_double(text_.substr(start, i_ - start), overflow);
  if (overflow) n.out_of_range_at = i_;
  return n;
}

// The number is parsed in full before it is judged, so malformed text gives a syntax error and a
// well-formed misfit gives a message quoting it. With `max` 255, 300 is an invalid value, 3.0 is
// an invalid type although it is whole, and -0 is accepted as 0.
std::uint64_t Reader::read_unsigned(std::uint64_t max, std::string_view expect) {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  if (c != '-' && (c < '0' || c > '9')) peek_invalid_type(expect);
  Number n = parse_any_number();
  try {
    switch (n.kind) {
      case Number::Kind::U64:
        if (n.u > max) throw_invalid_value(describe(n), expect);
        return n.u;
      case Number::Kind::I64:
      case Number::Kind::Big: throw_invalid_value(describe(n), expect);
      case Number::Kind::F64: throw_invalid_type(describe(n), expect);
    }
  } catch (Error& e) {
    fix(e);
    throw;
  }
  return 0;
}

std::int64_t Reader::read_i64() {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  if (c != '-' && (c < '0' || c > '9')) peek_invalid_type("i64");
  Number n = parse_any_number();
  try {
    switch (n.kind) {
      case Number::Kind::U64:
        // Positive numbers arrive as unsigned, so the upper half of that range has to be refused
        // before the conversion: 9223372036854775807 passes, 9223372036854775808 does not.
        if (n.u > static_cast<std::uint64_t>(INT64_MAX)) throw_invalid_value(describe(n), "i64");
        return static_cast<std::int64_t>(n.u);
      case Number::Kind::I64: return n.i;
      case Number::Kind::Big: throw_invalid_value(describe(n), "i64");
      case Number::Kind::F64: throw_invalid_type(describe(n), "i64");
    }
  } catch (Error& e) {
    fix(e);
    throw;
  }
  return 0;
}

float Reader::read_f32() {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  if (c != '-' && (c < '0' || c > '9')) peek_invalid_type("f32");
  Number n = parse_any_number();
  // Rounded once, from the text: going through the nearest double first may land on the
  // other side of a midpoint between two floats.
  bool overflow = false;
  // Works from the text whatever kind the number has, so whole numbers such as 14 are accepted as
  // floats too.
  float f = decimal_text_to_float(n.text, overflow);
  if (overflow) {
    // An infinity would be written as null and the file would not read back: refuse it.
    Error e{fmt::format("invalid value: {}, expected f32", describe(n))};
    fix(e);
    throw e;
  }
  return f;
}

// ---------------------------------------------------------------- literals

void Reader::parse_ident(std::string_view rest) {
  // The caller has already consumed the first letter and passes the rest, "rue" for true. A
  // mismatched byte is consumed before the error, which puts the reported column on it.
  for (char expected : rest) {
    int next = next_char();
    if (next < 0) error(Code::EofWhileParsingValue);
    if (next != static_cast<unsigned char>(expected)) error(Code::ExpectedSomeIdent);
  }
}

bool Reader::read_bool() {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  if (c == 't') {
    eat();
    parse_ident("rue");
    return true;
  }
  if (c == 'f') {
    eat();
    parse_ident("alse");
    return false;
  }
  peek_invalid_type("a boolean");
}

// On false nothing but white space has been consumed, so the caller can go on to read the value
// that is there.
bool Reader::read_null() {
  if (skip_ws() == 'n') {
    eat();
    parse_ident("ull");
    return true;
  }
  return false;
}

// Ends by throwing in every case. Scalars are parsed first so the message can quote them, which
// means a malformed one such as "nul" raises its own syntax error instead of the type error.
void Reader::peek_invalid_type(std::string_view expect) {
  std::string found;
  int c = peek();
  switch (c) {
    case 'n':
      eat();
      parse_ident("ull");
      found = "null";
      break;
    case 't':
      eat();
      parse_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      parse_ident("alse");
      found = "boolean `false`";
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      found = describe(parse_any_number());
      break;
    case '"': {
      eat();
      found = describe_str(parse_str());
      break;
    }
    // Containers are named without being read, so the position stays before the bracket. A text
    // that starts with a bracket is therefore reported at column 0.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: peek_error(Code::ExpectedSomeValue);
  }
  Error e{fmt::format("invalid type: {}, expected {}", found, expect)};
  fix(e);
  throw e;
}

// ---------------------------------------------------------------- strings

namespace {

// Bytes that end a plain run inside a string: the quote, the backslash and control bytes.
constexpr std::array<bool, 256> make_stop_table() {
  std::array<bool, 256> t{};
  for (int i = 0; i < 0x20; ++i) t[i] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}
// Bytes from 0x80 up do not stop the run; `parse_str` checks them as UTF-8 once the string is
// complete.
constexpr std::array<bool, 256> kStop = make_stop_table();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool has_high_byte(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

std::uint16_t Reader::decode_hex_escape() {
  // Fewer than four bytes remain, so the escape cannot be complete; the position moves to the end
  // to report the end of input there.
  if (text_.size() - i_ < 4) {
    i_ = text_.size();
    error(Code::EofWhileParsingString);
  }
  // The place of a bad digit is the digit itself, not the end of the four.
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(text_[i_++]);
    if (h < 0) error(Code::InvalidEscape);
    v = (v << 4) | h;
  }
  return static_cast<std::uint16_t>(v);
}

void Reader::parse_unicode_escape() {
  std::uint16_t n = decode_hex_escape();
  // A trailing surrogate cannot come first.
  if (n >= 0xDC00 && n <= 0xDFFF) error(Code::LoneLeadingSurrogateInHexEscape);
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(scratch_, n);
    return;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  if (at_end()) error(Code::EofWhileParsingString);
  if (peek() != '\\') {
    // Consumed before the error so that the column falls on the byte that should have been a
    // backslash.
    eat();
    error(Code::UnexpectedEndOfHexEscape);
  }
  eat();
  if (at_end()) error(Code::EofWhileParsingString);
  if (peek() != 'u') {
    eat();
    error(Code::UnexpectedEndOfHexEscape);
  }
  eat();
  std::uint16_t n2 = decode_hex_escape();
  if (n2 < 0xDC00 || n2 > 0xDFFF) error(Code::LoneLeadingSurrogateInHexEscape);
  std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  append_utf8(scratch_, cp);
}

// Runs after the backslash has been consumed and appends the decoded character to `scratch_`.
void Reader::parse_escape() {
  int ch = next_char();
  switch (ch) {
    case -1: error(Code::EofWhileParsingString);
    case '"': scratch_.push_back('"'); break;
    case '\\': scratch_.push_back('\\'); break;
    case '/': scratch_.push_back('/'); break;
    case 'b': scratch_.push_back('\b'); break;
    case 'f': scratch_.push_back('\f'); break;
    case 'n': scratch_.push_back('\n'); break;
    case 'r': scratch_.push_back('\r'); break;
    case 't': scratch_.push_back('\t'); break;
    case 'u': parse_unicode_escape(); break;
    default: error(Code::InvalidEscape);
  }
}

// Expects the opening quote to be consumed and leaves the position after the closing one. The
// result views the input, or `scratch_` if there was an escape, so it must be used before the next
// string is parsed.
std::string_view Reader::parse_str() {
  scratch_.clear();
  std::size_t start = i_;
  bool copied = false;
  const std::size_t n = text_.size();
  const char* s = text_.data();
  for (;;) {
    while (i_ < n && !kStop[static_cast<unsigned char>(s[i_])]) ++i_;
    if (i_ == n) error(Code::EofWhileParsingString);
    char c = s[i_];
    if (c == '"') {
      std::string_view result;
      if (!copied) {
        result = text_.substr(start, i_ - start);
      } else {
        // Adds the plain run after the last escape; earlier runs were moved over when their
        // backslash was met.
        scratch_.append(s + start, i_ - start);
        result = scratch_;
      }
      ++i_;
      // Pure ASCII skips the full check. The closing quote has already been passed, so a fault is
      // reported there rather than at the bad byte.
      if (has_high_byte(result) && !is_valid_utf8(result)) error(Code::InvalidUnicodeCodePoint);
      return result;
    }
    if (c == '\\') {
      // Saves the plain run before the backslash. `start` is then reset past the escape, so no
      // byte is added twice.
      scratch_.append(s + start, i_ - start);
      copied = true;
      ++i_;
      parse_escape();
      start = i_;
      continue;
    }
    ++i_;
    error(Code::ControlCharacterWhileParsingString);
  }
}

// `out` is assigned after the string has been parsed in full, so it keeps its old value when
// parsing throws.
void Reader::read_string(std::string& out) {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  if (c != '"') peek_invalid_type("a string");
  eat();
  out.assign(parse_str());
}

void Reader::read_string(SecretString& out) {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  if (c != '"') peek_invalid_type("a string");
  eat();
  std::string_view v = parse_str();
  if (v.empty()) {
    out.clear();
  } else {
    // `v` may be a view of `scratch_`, so the wipe below has to come after this assignment.
    out.assign(v);
  }
  // The scratch may have held the unescaped secret.
  if (!scratch_.empty()) secure_zero(scratch_.data(), scratch_.size());
}

std::string_view Reader::read_key() {
  eat();  // the opening quote
  return parse_str();
}

void Reader::ignore_str() {
  const std::size_t n = text_.size();
  const char* s = text_.data();
  for (;;) {
    while (i_ < n && !kStop[static_cast<unsigned char>(s[i_])]) ++i_;
    if (i_ == n) error(Code::EofWhileParsingString);
    char c = s[i_];
    if (c == '"') {
      ++i_;
      return;
    }
    if (c == '\\') {
      ++i_;
      int ch = next_char();
      switch (ch) {
        case -1: error(Code::EofWhileParsingString);
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u': decode_hex_escape(); break;
        default: error(Code::InvalidEscape);
      }
      continue;
    }
    error(Code::ControlCharacterWhileParsingString);
  }
}

// ---------------------------------------------------------------- enumerations

std::size_t Reader::read_variant_identifier(std::span<const std::string_view> names) {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  if (c != '"') peek_invalid_type("variant identifier");
  eat();
  std::string_view s = parse_str();
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == s) return k;
  try {
    throw_unknown_variant(s, names);
  } catch (Error& e) {
    fix(e);
    throw;
  }
}

// Accepts a variant as a plain string or as an object with that one key and the value null; a
// second key is refused.
std::size_t Reader::read_unit_enum(std::span<const std::string_view> names) {
  int c = skip_ws();
  if (c == '"') return read_variant_identifier(names);
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  if (c != '{') peek_error(Code::ExpectedSomeValue);
  // {"Name":null}
  enter();
  eat();
  std::size_t k = read_variant_identifier(names);
  object_colon();
  int u = skip_ws();
  if (u < 0) peek_error(Code::EofWhileParsingValue);
  if (u != 'n') peek_invalid_type("unit");
  eat();
  parse_ident("ull");
  leave();
  int close = skip_ws();
  if (close == '}') {
    eat();
    return k;
  }
  if (close < 0) error(Code::EofWhileParsingObject);
  error(Code::ExpectedSomeValue);
}

// ---------------------------------------------------------------- structure steps

bool Reader::next_element(bool& first) {
  int c = skip_ws();
  // The bracket stays unread for `end_seq`.
  if (c == ']') return false;
  if (c < 0) peek_error(Code::EofWhileParsingList);
  if (c == ',' && !first) {
    eat();
    // A comma is consumed only after the first element. In "[,1]" it stays in place, and the value
    // reader that follows reports "expected value".
    c = skip_ws();
  } else if (first) {
    first = false;
  } else {
    peek_error(Code::ExpectedListCommaOrEnd);
  }
  // Reached after a comma, as in "[1,]"; an empty list has already returned above.
  if (c == ']') peek_error(Code::TrailingComma);
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  return true;
}

bool Reader::next_key(bool& first) {
  int c = skip_ws();
  // As with lists, the closing brace is left for `end_map`.
  if (c == '}') return false;
  if (c < 0) peek_error(Code::EofWhileParsingObject);
  if (c == ',' && !first) {
    eat();
    c = skip_ws();
  } else if (first) {
    first = false;
  } else {
    peek_error(Code::ExpectedObjectCommaOrEnd);
  }
  // The quote stays unread because `read_key` consumes it.
  if (c == '"') return true;
  if (c == '}') peek_error(Code::TrailingComma);
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  peek_error(Code::KeyMustBeAString);
}

void Reader::object_colon() {
  int c = skip_ws();
  if (c == ':') {
    eat();
    return;
  }
  if (c < 0) peek_error(Code::EofWhileParsingObject);
  peek_error(Code::ExpectedColon);
}

void Reader::end_seq() {
  int c = skip_ws();
  if (c == ']') {
    eat();
    return;
  }
  // A caller that stops after a fixed number of elements can meet a comma here. "[1,2,]" is then a
  // trailing comma, while "[1,2,3]" has characters too many.
  if (c == ',') {
    eat();
    if (skip_ws() == ']') peek_error(Code::TrailingComma);
    peek_error(Code::TrailingCharacters);
  }
  if (c < 0) peek_error(Code::EofWhileParsingList);
  peek_error(Code::TrailingCharacters);
}

void Reader::end_map() {
  int c = skip_ws();
  if (c == '}') {
    eat();
    return;
  }
  if (c == ',') peek_error(Code::TrailingComma);
  if (c < 0) peek_error(Code::EofWhileParsingObject);
  peek_error(Code::TrailingCharacters);
}

// Consumes the closing bracket when it comes next and otherwise leaves it, without raising an
// error of its own.
void Reader::settle_after_failure(char close) noexcept {
  int c = skip_ws();
  if (c == close) eat();
}

// Tries `hint` first, so keys that arrive in the expected order need one comparison. Returns the
// number of fields when the key is unknown, which callers must test before using it as an index.
std::size_t Reader::lookup(const StructInfo& info, std::string_view key, std::size_t hint) const noexcept {
  const std::size_t n = info.fields.size();
  if (hint < n && info.fields[hint] == key) return hint;
  for (std::size_t k = 0; k < n; ++k)
    if (info.fields[k].size() == key.size() && info.fields[k] == key) return k;
  return n;
}

// ---------------------------------------------------------------- skipping and whole values

void Reader::ignore_integer() {
  int c = next_char();
  if (c == '0') {
    int p = peek();
    if (p >= '0' && p <= '9') peek_error(Code::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    for (int p = peek(); p >= '0' && p <= '9'; p = peek()) eat();
  } else {
    if (c >= 0) {
      // the byte was consumed, as the place of the fault shows
    }
    error(Code::InvalidNumber);
  }
  int p = peek();
  if (p == '.') {
    ignore_decimal();
  } else if (p == 'e' || p == 'E') {
    ignore_exponent();
  }
}

void Reader::ignore_decimal() {
  eat();
  bool digit = false;
  for (int p = peek(); p >= '0' && p <= '9'; p = peek()) {
    eat();
    digit = true;
  }
  if (!digit) peek_error(Code::InvalidNumber);
  int p = peek();
  if (p == 'e' || p == 'E') ignore_exponent();
}

void Reader::ignore_exponent() {
  eat();
  int p = peek();
  if (p == '+' || p == '-') eat();
  int c = next_char();
  if (c < '0' || c > '9') error(Code::InvalidNumber);
  for (p = peek(); p >= '0' && p <= '9'; p = peek()) eat();
}

// `frame` is the container being worked on and `frames_` holds those around it. In "[1,[2]]" the 2
// is read with two entries stacked; the first bracket pops the outer one, the second finds the
// stack empty and returns.
void Reader::ignore_value() {
  // Iterative: a stack of the open brackets, so any depth is checked without recursion.
  frames_.clear();
  for (;;) {
    int c = skip_ws();
    if (c < 0) peek_error(Code::EofWhileParsingValue);
    char opened = 0;
    switch (c) {
      case 'n': eat(); parse_ident("ull"); break;
      case 't': eat(); parse_ident("rue"); break;
      case 'f': eat(); parse_ident("alse"); break;
      case '-': eat(); ignore_integer(); break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': ignore_integer(); break;
      case '"': eat(); ignore_str(); break;
      case '[':
      case '{':
        eat();
        opened = static_cast<char>(c);
        break;
      default: peek_error(Code::ExpectedSomeValue);
    }
    bool accept_comma;
    char frame;
    if (opened) {
      // Right after an opening bracket a comma is not allowed, but an immediate close is; this is
      // what lets "[]" pass and "[,1]" fail.
      accept_comma = false;
      frame = opened;
    } else {
      if (frames_.empty()) return;
      frame = frames_.back();
      frames_.pop_back();
      accept_comma = true;
    }
    // Close as many containers as end here, then go on with the next value.
    for (;;) {
      int d = skip_ws();
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        eat();
        if (frames_.empty()) return;
        frame = frames_.back();
        frames_.pop_back();
        accept_comma = true;
        continue;
      }
      if (d < 0) peek_error(frame == '[' ? Code::EofWhileParsingList : Code::EofWhileParsingObject);
      if (accept_comma) peek_error(frame == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd);
      break;
    }
    // An object needs a key and a colon before the next value, both after its opening brace and
    // after a comma.
    if (frame == '{') {
      int d = skip_ws();
      if (d == '"') {
        eat();
      } else if (d < 0) {
        peek_error(Code::EofWhileParsingObject);
      } else {
        peek_error(Code::KeyMustBeAString);
      }
      ignore_str();
      d = skip_ws();
      if (d == ':') {
        eat();
      } else if (d < 0) {
        peek_error(Code::EofWhileParsingObject);
      } else {
        peek_error(Code::ExpectedColon);
      }
    }
    // Puts the container back while its next value is read; once that value ends, it is popped
    // again.
    frames_.push_back(frame);
  }
}

// Unlike `ignore_value`, this recurses, so `enter` is needed to bound the call depth. It also
// parses strings in full, which adds the UTF-8 and surrogate checks.
void Reader::check_value(bool whole_numbers) {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  switch (c) {
    case 'n': eat(); parse_ident("ull"); return;
    case 't': eat(); parse_ident("rue"); return;
    case 'f': eat(); parse_ident("alse"); return;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      Number n = parse_any_number();
      // With `whole_numbers` set, a number too large for a double, such as 1e999, is an error;
      // without it the number passes on syntax alone.
      if (whole_numbers && n.out_of_range_at != std::string_view::npos)
        error_at(Code::NumberOutOfRange, n.out_of_range_at);
      return;
    }
    case '"': eat(); parse_str(); return;
    case '[': {
      enter();
      eat();
      bool first = true;
      while (next_element(first)) check_value(whole_numbers);
      leave();
      end_seq();
      return;
    }
    case '{': {
      enter();
      eat();
      bool first = true;
      while (next_key(first)) {
        read_key();
        object_colon();
        check_value(whole_numbers);
      }
      leave();
      end_map();
      return;
    }
    default: peek_error(Code::ExpectedSomeValue);
  }
}

Result<void> check_json(std::string_view text) {
  return read_whole<void>(text, [](Reader& r) { r.check_value(true); });
}

}  // namespace calv::json
