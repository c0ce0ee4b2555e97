// The reader's value level against the JSON test suite: every y_ file is accepted, every n_
// file refused, and the implementation-defined i_ files give the choices recorded below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "model/json_reader.hpp"

namespace calv {
namespace {

// Runs the reader over a directory of JSON texts whose file names carry the verdict in their first
// letter: y for accepted, n for refused, i for a choice recorded in kChoices. The first test
// passes whole files to check_json and compares the full error text for the i_ files, so wording
// and column numbers are fixed as well. The second wraps the y_ and n_ texts as an unknown member
// to drive the skipping path of json::Reader. CALV_FIXTURES has to be defined by the build as the
// fixture directory.
const std::filesystem::path kSuite = std::filesystem::path(CALV_FIXTURES) / "json-test-suite" / "test_parsing";

// Binary mode avoids line-end translation, so the reader sees the exact bytes, including
// byte-order marks and malformed UTF-8, and the expected columns hold on any platform.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Our choices for the implementation-defined cases: "" = accepted, else the refusal.
// Numbers beyond the double range are refused (below it they read as zero); strings must be
// well-formed UTF-8 without lone surrogates; no byte-order mark; 128 levels of nesting are
// refused.
const std::map<std::string, std::string> kChoices = {
    {"i_number_double_huge_neg_exp.json", ""},
    {"i_number_huge_exp.json", "number out of range at line 1 column 17"},
    {"i_number_neg_int_huge_exp.json", "number out of range at line 1 column 9"},
    {"i_number_pos_double_huge_exp.json", "number out of range at line 1 column 10"},
    {"i_number_real_neg_overflow.json", "number out of range at line 1 column 15"},
    {"i_number_real_pos_overflow.json", "number out of range at line 1 column 14"},
    {"i_number_real_underflow.json", ""},
    {"i_number_too_big_neg_int.json", ""},
    {"i_number_too_big_pos_int.json", ""},
    {"i_number_very_big_negative_int.json", ""},
    {"i_object_key_lone_2nd_surrogate.json", "lone leading surrogate in hex escape at line 1 column 8"},
    {"i_string_1st_surrogate_but_2nd_missing.json", "unexpected end of hex escape at line 1 column 9"},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", "lone leading surrogate in hex escape at line 1 column 14"},
    {"i_string_UTF-16LE_with_BOM.json", "expected value at line 1 column 1"},
    {"i_string_UTF-8_invalid_sequence.json", "invalid unicode code point at line 1 column 9"},
    {"i_string_UTF8_surrogate_U+D800.json", "invalid unicode code point at line 1 column 6"},
    {"i_string_incomplete_surrogate_and_escape_valid.json", "unexpected end of hex escape at line 1 column 10"},
    {"i_string_incomplete_surrogate_pair.json", "lone leading surrogate in hex escape at line 1 column 8"},
    {"i_string_incomplete_surrogates_escape_valid.json", "lone leading surrogate in hex escape at line 1 column 14"},
    {"i_string_invalid_lonely_surrogate.json", "unexpected end of hex escape at line 1 column 9"},
    {"i_string_invalid_surrogate.json", "unexpected end of hex escape at line 1 column 9"},
    {"i_string_invalid_utf-8.json", "invalid unicode code point at line 1 column 4"},
    {"i_string_inverted_surrogates_U+1D11E.json", "lone leading surrogate in hex escape at line 1 column 8"},
    {"i_string_iso_latin_1.json", "invalid unicode code point at line 1 column 4"},
    {"i_string_lone_second_surrogate.json", "lone leading surrogate in hex escape at line 1 column 8"},
    {"i_string_lone_utf8_continuation_byte.json", "invalid unicode code point at line 1 column 4"},
    {"i_string_not_in_unicode_range.json", "invalid unicode code point at line 1 column 7"},
    {"i_string_overlong_sequence_2_bytes.json", "invalid unicode code point at line 1 column 5"},
    {"i_string_overlong_sequence_6_bytes.json", "invalid unicode code point at line 1 column 9"},
    {"i_string_overlong_sequence_6_bytes_null.json", "invalid unicode code point at line 1 column 9"},
    {"i_string_truncated-utf-8.json", "invalid unicode code point at line 1 column 5"},
    {"i_string_utf16BE_no_BOM.json", "expected value at line 1 column 1"},
    {"i_string_utf16LE_no_BOM.json", "expected value at line 1 column 2"},
    {"i_structure_500_nested_arrays.json", "recursion limit exceeded at line 1 column 128"},
    {"i_structure_UTF-8_BOM_empty_object.json", "expected value at line 1 column 1"},
};

TEST(JsonSuite, AcceptsEveryValidAndRefusesEveryInvalidText) {
  // Without this check a missing directory would surface as an exception from directory_iterator
  // instead of a failure that shows the path.
  ASSERT_TRUE(std::filesystem::is_directory(kSuite)) << kSuite;
  int y = 0, n = 0, i = 0;
  for (const auto& de : std::filesystem::directory_iterator(kSuite)) {
    const std::string name = de.path().filename().string();
    SCOPED_TRACE(name);
    auto r = json::check_json(read_file(de.path()));
    switch (name[0]) {
      case 'y':
        ++y;
        // The streamed r.error() is evaluated only if the expectation fails, which is when there
        // is an error to read.
        EXPECT_TRUE(r.has_value()) << r.error();
        break;
      case 'n':
        ++n;
        EXPECT_FALSE(r.has_value());
        break;
      case 'i': {
        ++i;
        auto it = kChoices.find(name);
        // This has to be an ASSERT because the next line dereferences the iterator. It ends the
        // whole test, so the files after an unrecorded one are not looked at.
        ASSERT_NE(it, kChoices.end()) << "no recorded choice";
        // An accepted text is turned into an empty string to match the empty entries of kChoices.
        EXPECT_EQ(r.has_value() ? std::string() : r.error(), it->second);
        break;
      }
    }
  }
  // The loop checks only the files it finds, so the fixed counts are what reveals a lost one. They
  // must be updated together with the suite.
  EXPECT_EQ(y, 95);
  EXPECT_EQ(n, 188);
  // Each i_ file was found in the table above, so equal counts mean that no recorded choice is
  // left without its file.
  EXPECT_EQ(i, static_cast<int>(kChoices.size()));
}

// Skipping a value (an unknown member) checks the same syntax as reading it: the suite's texts
// given as the value of an unknown member are accepted and refused alike.
TEST(JsonSuite, SkippedMembersCheckTheSameSyntax) {
  for (const auto& de : std::filesystem::directory_iterator(kSuite)) {
    const std::string name = de.path().filename().string();
    // The first letter of an i_ file gives no verdict to compare with below.
    if (name[0] == 'i') continue;
    SCOPED_TRACE(name);
    std::string text = read_file(de.path());
    // Texts that disturb the wrapper must still be refused. An extra brace, as in {}}, closes the
    // outer object early and leaves a brace over; an unclosed {"a":1 uses up the last brace and
    // leaves the outer object open.
    std::string wrapped = "{\"skipped\":" + text + "\n}";
    json::Reader r(wrapped);
    bool ok = true;
    try {
      // The empty member list makes "skipped" unknown, so its value goes through the skipping code
      // and the callback has nothing to store.
      r.read_struct(json::StructInfo{"struct X", {}}, [](std::size_t) {});
      // Text left over after the outer object would go unnoticed without this call.
      r.end();
    } catch (const json::Error&) {
      ok = false;
    }
    EXPECT_EQ(ok, name[0] == 'y');
  }
}

}  // namespace
}  // namespace calv
