// A strict pull reader for the persisted JSON records.
//
// It reads straight from the text into the records (no intermediate tree), and its failure
// texts and positions are those of the reader that wrote the first data files, so a file that
// was refused once is refused with the same words everywhere:
//   - lines count from 1, the column counts bytes since the last line break;
//   - a fault found on a byte not yet consumed points at that byte (1-based);
//   - a value of the wrong type or range points just after the value;
//   - a record-level fault (duplicate, missing or superfluous member) points after what the
//     record reader had consumed when it noticed it, as the record machinery positions it.
//   - a fault in the fields of a pane-tree node, which are read once the whole node has been
//     checked and its tag is known, points where the enclosing record places it.
// Records and lists may nest 127 levels; the contents of a skipped member are checked for
// syntax without any depth limit and without recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/secret.hpp"

namespace calv::json {

// A reading failure. `positioned` is false while a record-level fault travels up to the record
// reader that gives it its place.
struct Error {
  std::string message;
  bool positioned = false;
  std::size_t line = 0;
  std::size_t column = 0;

  // "{message} at line {line} column {column}".
  std::string text() const;
};

enum class Code {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  ExpectedDoubleQuote,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  ExpectedNumericKey,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};
std::string_view code_text(Code code) noexcept;

// A parsed JSON number as the reader classifies it. Integers are the numbers written without
// fraction or exponent: those that fit 64 bits without sign (-0 among them, as 0), the
// negative ones that fit 64 bits with sign, and the longer ones (`Big`). Every other number
// is `F64`. The magnitude of a number never fails its reading: the field that takes it
// decides (an integer field refuses a `Big` or an `F64`, a float field a value beyond its
// range), and only a whole-value check refuses what no double holds.
struct Number {
  enum class Kind : std::uint8_t { U64, I64, Big, F64 } kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;           // Big and F64: the nearest double, infinite beyond the double range
  std::string_view text;  // the number as written
  // Where a reader that keeps every number as a double reports one beyond the double range;
  // npos when there is none.
  std::size_t out_of_range_at = std::string_view::npos;
};

// The way the reader names a found value inside "invalid type: {}, expected {}": an integer
// by its value (a long one as written), another number by its shortest double text (as
// written when beyond the double range).
std::string describe(const Number& n);
std::string describe_str(std::string_view s);     // string "..."
std::string describe_float(double f);             // floating point `...`
// "invalid type: {found}, expected {exp}" and the like, as unpositioned errors.
[[noreturn]] void throw_custom(std::string message);
[[noreturn]] void throw_invalid_type(std::string_view found, std::string_view expected);
[[noreturn]] void throw_invalid_value(std::string_view found, std::string_view expected);
[[noreturn]] void throw_invalid_length(std::size_t n, std::string_view expected);
[[noreturn]] void throw_duplicate_field(std::string_view field);
[[noreturn]] void throw_missing_field(std::string_view field);
[[noreturn]] void throw_unknown_variant(std::string_view found, std::span<const std::string_view> names);

// How a record is read: its expectation ("struct Entry"), its member names in declaration
// order, which leading members are required, and the expectation of its positional form when
// it has required members ("struct LogLine with 3 elements").
struct StructInfo {
  std::string_view expect;
  std::span<const std::string_view> fields;
  std::size_t required = 0;  // the first `required` fields must be present
  std::string_view seq_expect = {};
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // While one lives, the faults of values and records keep no place of their own (`fix` does
  // nothing): a value read again from a part of the text already checked, as the members of
  // a pane-tree node are, reports its faults where the enclosing record places them. Faults
  // of syntax and nesting keep their places.
  class Unplaced {
   public:
    explicit Unplaced(Reader& r) noexcept : r_(r) { ++r_.unplaced_; }
    ~Unplaced() { --r_.unplaced_; }
    Unplaced(const Unplaced&) = delete;
    Unplaced& operator=(const Unplaced&) = delete;

   private:
    Reader& r_;
  };

  // ---- bytes and places
  std::size_t index() const noexcept { return i_; }
  // Moves to a place already read once (the start of a value kept for later).
  void seek(std::size_t i) noexcept { i_ = i; }
  bool at_end() const noexcept { return i_ >= text_.size(); }
  int peek() const noexcept { return i_ < text_.size() ? static_cast<unsigned char>(text_[i_]) : -1; }
  void eat() noexcept { ++i_; }
  // Skips blanks (space, tab, line feed, carriage return) and returns the next byte or -1.
  int skip_ws() noexcept {
    while (i_ < text_.size()) {
      char c = text_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++i_;
    }
    return -1;
  }
  [[noreturn]] void error(Code code) const;       // points after the consumed bytes
  [[noreturn]] void peek_error(Code code) const;  // points at the next byte
  // Gives an unpositioned error the current place.
  void fix(Error& e) const;

  // ---- whole-text helpers
  // After the root value only blanks may follow.
  void end();

  // ---- scalar values (each skips leading blanks)
  std::uint64_t read_unsigned(std::uint64_t max, std::string_view expect);
  std::uint64_t read_u64() { return read_unsigned(UINT64_MAX, "u64"); }
  std::uint32_t read_u32() { return static_cast<std::uint32_t>(read_unsigned(UINT32_MAX, "u32")); }
  std::uint16_t read_u16() { return static_cast<std::uint16_t>(read_unsigned(UINT16_MAX, "u16")); }
  std::uint8_t read_u8() { return static_cast<std::uint8_t>(read_unsigned(UINT8_MAX, "u8")); }
  std::int64_t read_i64();
  // Any number, rounded once from its decimal text to the nearest 32-bit float; one beyond
  // the float range is refused.
  float read_f32();
  bool read_bool();
  void read_string(std::string& out);
  void read_string(SecretString& out);
  // null is consumed and gives true; anything else is left for the caller.
  bool read_null();

  // A unit-variant enumeration given by name, or as {"Name":null}; returns the index.
  std::size_t read_unit_enum(std::span<const std::string_view> names);
  // A variant name given as a string; returns its index.
  std::size_t read_variant_identifier(std::span<const std::string_view> names);

  // Skips one value of any shape and depth (iteratively, no depth limit), as an unknown
  // member is skipped.
  void ignore_value();
  // Checks one value as a value that is kept is read: its syntax, its strings' contents and
  // its nesting. A number beyond the double range is refused only when `whole_numbers`;
  // otherwise numbers are left for the field that takes them.
  void check_value(bool whole_numbers);

  // ---- structures
  // A JSON array; `elem()` is called with the reader at each element.
  template <typename F>
  void read_seq(std::string_view expect, F&& elem);
  // A JSON object whose member names are read as strings; `member(key)` reads the value.
  template <typename F>
  void read_map(std::string_view expect, F&& member);
  // A JSON object whose member names are unsigned decimal numbers in quotes.
  template <typename F>
  void read_u64_map(std::string_view expect, F&& member);
  // A record: an object of named members or the positional array form. `field(i)` reads the
  // value of field i. Members missing from an object keep whatever the record held before
  // (its default), except the required ones.
  template <typename F>
  void read_struct(const StructInfo& info, F&& field);

  // ---- pieces used by the structure readers (public for the pane-tree reader)
  void enter();  // one more nesting level; refuses the 128th
  void leave() noexcept { ++remaining_depth_; }
  // Steps to the next element of an array; false at its closing bracket (not consumed).
  bool next_element(bool& first);
  // Steps to the next member name of an object (positioned on its quote); false at the brace.
  bool next_key(bool& first);
  // Reads a member name at its quote; the view lives until the next string is read.
  std::string_view read_key();
  void object_colon();
  void end_seq();
  void end_map();
  // What the record machinery consumes after a failed array or object before it places an
  // unpositioned error: the closing bracket when it is next.
  void settle_after_failure(char close) noexcept;
  // One '[' ... ']' or '{' ... '}' whose opening bracket is next: counts the nesting level
  // around `body`, and a failure without a place gets the place serde_json gives it.
  template <typename Body>
  void container(char close, Body&& body);
  // "invalid type" for the value at the next byte, consuming it when it is a scalar.
  [[noreturn]] void peek_invalid_type(std::string_view expect);

 private:
  Number parse_integer(bool positive, std::size_t start);
  Number parse_number_tail(bool positive, std::uint64_t significand, std::size_t start);
  Number parse_long_integer(bool positive, std::size_t start);
  Number parse_decimal(bool positive, std::uint64_t significand, std::size_t start);
  Number parse_exponent(bool positive, std::uint64_t significand, std::size_t start);
  Number finish_float(std::size_t start, Number::Kind kind);
  Number parse_any_number();  // at '-' or a digit
  [[noreturn]] void error_at(Code code, std::size_t i) const;
  void parse_ident(std::string_view rest);
  // Reads the string after its opening quote; returns a view into the text or the scratch.
  std::string_view parse_str();
  void parse_escape();
  void parse_unicode_escape();
  std::uint16_t decode_hex_escape();
  void ignore_str();
  void ignore_integer();
  void ignore_decimal();
  void ignore_exponent();
  int next_char() noexcept { return i_ < text_.size() ? static_cast<unsigned char>(text_[i_++]) : -1; }
  std::size_t lookup(const StructInfo& info, std::string_view key, std::size_t hint) const noexcept;

  std::string_view text_;
  std::size_t i_ = 0;
  int remaining_depth_ = 128;
  int unplaced_ = 0;
  std::string scratch_;
  bool scratch_used_ = false;
  std::vector<char> frames_;  // ignore_value's stack of open brackets
};

// ---- template definitions

template <typename Body>
void Reader::container(char close, Body&& body) {
  enter();
  eat();
  try {
    body();
  } catch (Error& e) {
    if (!e.positioned) {
      settle_after_failure(close);
      fix(e);
    }
    throw;
  }
  leave();
  if (close == ']')
    end_seq();
  else
    end_map();
}

template <typename F>
void Reader::read_seq(std::string_view expect, F&& elem) {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  if (c != '[') peek_invalid_type(expect);
  container(']', [&] {
    bool first = true;
    while (next_element(first)) elem();
  });
}

template <typename F>
void Reader::read_map(std::string_view expect, F&& member) {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  if (c != '{') peek_invalid_type(expect);
  container('}', [&] {
    bool first = true;
    while (next_key(first)) {
      std::string key(read_key());
      object_colon();
      member(std::move(key));
    }
  });
}

template <typename F>
void Reader::read_u64_map(std::string_view expect, F&& member) {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  if (c != '{') peek_invalid_type(expect);
  container('}', [&] {
    bool first = true;
    while (next_key(first)) {
      eat();  // the opening quote
      int d = peek();
      if (!((d >= '0' && d <= '9') || d == '-')) error(Code::ExpectedNumericKey);
      std::uint64_t key = read_u64();
      if (peek() != '"') peek_error(Code::ExpectedDoubleQuote);
      eat();
      object_colon();
      member(key);
    }
  });
}

template <typename F>
void Reader::read_struct(const StructInfo& info, F&& field) {
  int c = skip_ws();
  if (c < 0) peek_error(Code::EofWhileParsingValue);
  const std::size_t n = info.fields.size();
  if (c == '[') {
    container(']', [&] {
      bool first = true;
      for (std::size_t k = 0; k < n; ++k) {
        if (!next_element(first)) {
          if (k < info.required) throw_invalid_length(k, info.seq_expect);
          break;
        }
        field(k);
      }
    });
    return;
  }
  if (c != '{') peek_invalid_type(info.expect);
  container('}', [&] {
    bool first = true;
    std::uint64_t seen = 0;
    std::size_t hint = 0;
    while (next_key(first)) {
      std::string_view key = read_key();
      std::size_t k = lookup(info, key, hint);
      if (k < n) {
        const std::uint64_t bit = std::uint64_t{1} << k;
        if (seen & bit) throw_duplicate_field(info.fields[k]);
        seen |= bit;
        hint = k + 1;
        object_colon();
        field(k);
      } else {
        object_colon();
        ignore_value();
      }
    }
    for (std::size_t k = 0; k < info.required; ++k)
      if (!(seen & (std::uint64_t{1} << k))) throw_missing_field(info.fields[k]);
  });
}

// Runs `body` over a reader on `text`, requires that only blanks follow, and turns a failure
// into its text "{} at line {} column {}".
template <typename T, typename F>
Result<T> read_whole(std::string_view text, F&& body) {
  Reader r(text);
  try {
    if constexpr (std::is_void_v<T>) {
      body(r);
      r.end();
      return {};
    } else {
      T value = body(r);
      r.end();
      return value;
    }
  } catch (Error& e) {
    r.fix(e);
    return fail(e.text());
  }
}

// Checks any JSON text, as far as its syntax and the reader's limits go: a number must fit a
// double, and arrays and objects may nest 127 levels.
Result<void> check_json(std::string_view text);

}  // namespace calv::json
