// Our data-file readers and writer against recorded results of serde_json reading the same
// texts into serde-derived records (serde_oracle/, where the README says how to regenerate).
// Each case must give the same outcome: the same error text with the same line and column,
// or acceptance with the same compact form written back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/data_json.hpp"

namespace calv {
namespace {

// Cases where we differ from the recorded serde_json on purpose, with the reason. The README
// beside the fixture explains each group.
const std::map<std::string, std::string>& intended_differences() {
  // The lambda runs once, on the first call, and later calls return the same map. Keys are case
  // ids as the fixture writes them, without the "spaced/" prefix.
  static const std::map<std::string, std::string> k = [] {
    std::map<std::string, std::string> m;
    // Gives one reason to a whole group of ids. `emplace` keeps the first reason if an id is
    // listed again. The reason is printed only when its id names no case of the fixture.
    auto add = [&m](std::initializer_list<const char*> ids, const char* reason) {
      for (const char* id : ids) m.emplace(id, reason);
    };
    add({"rules/entry_id_beyond_u64", "rules/entry_created_below_i64", "rules/entry_port_far_beyond_u64",
         "rules/leaf_entry_beyond_u64", "num/id/19", "num/created/19", "syntax/23", "syntax/24",
         "type/entry/parent/14", "type/entry/name/14", "type/entry/port/14", "type/entry/tags/14",
         "type/entry/favorite/14", "type/entry/created/14", "type/entry/last_opened/14",
         "type/entry/open_count/14", "type/entry/rdp_display/14", "type/ui/sftp_dirs/14",
         "type/workspace/layout/14", "type/split/a/14", "type/data/last_session/14", "type/entry/id/16",
         "type/entry/parent/16", "type/entry/name/16", "type/entry/port/16", "type/entry/tags/16",
         "type/entry/favorite/16", "type/entry/last_opened/16", "type/entry/open_count/16",
         "type/entry/rdp_display/16", "type/ui/sftp_dirs/16", "type/workspace/layout/16", "type/split/a/16",
         "type/data/last_session/16"},
        "an integer written beyond the 64-bit range is still an integer: an integer field refuses it with "
        "\"invalid value: integer `…`\" (its digits as written), and messages name it so; serde_json 1.0.87 "
        "reads it as a float");
    add({"rules/entry_id_minus_zero", "rules/entry_created_minus_zero", "rules/entry_port_minus_zero",
         "rules/leaf_entry_minus_zero", "type/entry/parent/20", "type/entry/name/20", "type/entry/tags/20",
         "type/entry/favorite/20", "type/entry/last_opened/20", "type/entry/open_count/20",
         "type/entry/rdp_display/20", "type/ui/sftp_dirs/20", "type/workspace/layout/20", "type/split/a/20",
         "type/data/last_session/20"},
        "-0 is the integer 0: integer fields take it and messages name it so; serde_json 1.0.87 reads it as a "
        "float");
    add({"rules/entry_open_count_exponent_beyond_float", "rules/entry_created_exponent_beyond_int32",
         "num/id/16", "num/id/17", "num/created/16", "num/created/17", "type/entry/id/25",
         "type/entry/parent/25", "type/entry/name/25", "type/entry/port/25", "type/entry/tags/25",
         "type/entry/favorite/25", "type/entry/created/25", "type/entry/last_opened/25",
         "type/entry/rdp_display/25", "type/ui/sftp_dirs/25", "type/workspace/layout/25", "type/split/a/25",
         "type/data/last_session/25"},
        "a number beyond the double range (its exponent too large) is a number of the wrong type in an integer "
        "or non-number field, refused with \"invalid type: floating point `…`\" (as written); serde_json "
        "1.0.87 refuses it as \"number out of range\" before looking at the field");
    // The f32 limit is about 3.4e38, so a number such as 1e39 is an ordinary double and still too
    // large for these fields.
    add({"rules/settings_ui_scale_beyond_float", "rules/ui_scale_exponent_beyond_double", "type/split/ratio/22",
         "type/split/ratio/25", "num/ui_scale/15", "num/ratio/15", "num/ui_scale/16", "num/ratio/16",
         "num/ui_scale/17", "num/ratio/17", "num/ui_scale/23", "num/ratio/23"},
        "a number beyond the f32 range is refused with \"invalid value: …, expected f32\"; serde_json keeps an "
        "infinity, which it then writes as null and cannot read back, or refuses one beyond the double range "
        "as \"number out of range\"");
    add({"rules/font_size_rounded_once_to_float", "rules/ratio_rounded_once_to_float",
         "rules/ui_scale_just_below_the_float_limit", "num/ratio/22"},
        "an f32 field rounds the decimal text once to the nearest float; serde_json 1.0.87 rounds it to a double "
        "first, which lands on the wrong float next to a midpoint (or on infinity next to the largest float)");
    add({"rules/leaf_unknown_member_200_deep", "rules/leaf_unknown_member_beyond_double",
         "rules/leaf_unknown_member_bad_syntax", "rules/leaf_with_split_members_before_its_tag",
         "rules/split_with_a_leaf_member", "deep/unknown_in_leaf/125", "deep/unknown_in_leaf/126",
         "deep/unknown_in_leaf/127", "deep/unknown_in_leaf/128", "layout_unknown/1", "layout_unknown/2",
         "layout_unknown/7", "layout_unknown_split/0", "layout_unknown_split/1", "layout_unknown_split/2",
         "layout_unknown_split/7"},
        "inside a pane-tree node, members other than the tag and the variant's fields are skipped like unknown "
        "members anywhere: their nesting is not counted, their numbers and strings are not decoded; serde_json "
        "keeps them until the variant is known, so it checks them as kept values");
    add({"rules/nested_tag_a_number", "rules/nested_tag_a_number_in_array_form",
         "rules/split_ratio_integer_and_nested_forms", "list/ws_layout_nested_tag_number", "type/split/a/31"},
        "the tag of a nested pane-tree node must be the string \"Leaf\" or \"Split\", as at the root; serde_json "
        "1.0.87 also takes the variant's index (0 or 1) there");
    add({"type/entry/id/24", "type/entry/parent/24", "type/entry/name/24", "type/entry/port/24",
         "type/entry/tags/24", "type/entry/favorite/24", "type/entry/created/24", "type/entry/last_opened/24",
         "type/entry/open_count/24", "type/entry/rdp_display/24", "type/ui/sftp_dirs/24",
         "type/workspace/layout/24", "type/split/a/24", "type/data/last_session/24"},
        "1e-50 is read correctly rounded; serde_json 1.0.87 reads it one unit too low, which shows in the "
        "value named by the message");
    // 18446744073709551616 is 2^64, one more than the largest u64. With its fraction part it is a
    // float text, so that integer limit doesn't apply to it.
    add({"num/id/34", "num/created/34", "num/ui_scale/34", "num/ratio/34"},
        "18446744073709551616.0 is a valid number; serde_json 1.0.87 refuses it (an integer part beyond u64 "
        "followed by a fraction)");
    // JSON member names are strings, so a map keyed by numbers has to carry each number between
    // quotes. The differences here are in how that quoted text is read and refused.
    add({"rules/ui_sftp_dirs_name_not_a_number", "rules/ui_sftp_dirs_negative", "type/ui/sftp_dirs/34",
         "type/ui/sftp_dirs/35", "cut/345", "cut/346", "str/sftp_key/3", "str/sftp_key/4", "str/sftp_key/5",
         "rules/sftp_dirs_name_beyond_u64", "str/sftp_key/7", "str/sftp_key/8", "str/sftp_key/9",
         "str/sftp_key/10",
         "str/sftp_key/12", "str/sftp_key/13", "found/sftp/0", "found/sftp/1", "found/sftp/2", "found/sftp/3",
         "found/sftp/4", "found/sftp/5", "found/sftp/6", "found/sftp/7", "found/sftp/8", "found/sftp/9",
         "found/sftp/10", "found/sftp/11", "found/sftp/12", "found/sftp/13", "found/sftp/14", "found/sftp/15",
         "found/sftp/16", "found/sftp/17", "found/sftp/18", "found/sftp/19", "flip/67", "insert/2", "insert/28"},
        "numeric map keys are read as a JSON number inside the quotes, with \"expected key to be a number in "
        "quotes\", as later serde_json does; 1.0.87 reads the key as a string and parses it with Rust's u64 "
        "parser");
    return m;
  }();
  return k;
}

// One line of the fixture, with its escapes already undone. `reader` names the record type to
// parse and is matched by `ours`.
struct Case {
  std::string id;
  std::string reader;
  std::string input;
  bool ok = false;
  // The compact form written back when `ok` is true, otherwise the error text with its line and
  // column.
  std::string result;
};

// Printable ASCII stands for itself, a backslash is doubled, every other byte is \xHH.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
    } else if (text[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else {
      // The two hex digits start after the backslash and the `x`: for \x0A the text "0A" is read
      // in base 16 and gives byte 10. Adding 3 here and 1 in the loop header steps over all four
      // characters.
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    }
  }
  return out;
}

// Cuts a line at its tabs and keeps empty fields, so "a", two tabs and "b" give three parts. The
// parts are views into `line`, whose text must outlive them.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1) {
    parts.push_back(line.substr(start, tab - start));
  }
  // The text after the last tab is a field too, even when empty. There is therefore one part more
  // than there are tabs, and a line without tabs comes back whole.
  parts.push_back(line.substr(start));
  return parts;
}

// Reads the fixture into cases, in file order. If the file can't be opened, the loop never runs
// and the list is empty, which the size check in the test reports.
std::vector<Case> load_cases() {
  // Binary mode keeps the bytes as they are stored. A text stream on Windows would translate line
  // ends.
  std::ifstream in(CALV_TEST_DATA "/serde_oracle/cases.tsv", std::ios::binary);
  std::vector<Case> cases;
  std::string default_settings;
  // Stands in the fixture for the settings member with its default values, so that this long text
  // is stored once. A JSON value can't begin with `=`, so the mark can't be confused with a real
  // settings member.
  const std::string mark = "\"settings\":=";
  for (std::string line; std::getline(in, line);) {
    auto parts = split_tabs(line);
    // This line has to come before the cases that use the mark, because each case is completed
    // with the text read so far.
    if (parts.size() == 2 && parts[0] == "#default-settings") {
      default_settings = unescape(parts[1]);
      continue;
    }
    // A case has five fields: id, reader, input, OK or another word, and result. A line of another
    // shape fails the test, but loading goes on so that the remaining cases are still compared.
    if (parts.size() != 5) {
      ADD_FAILURE() << "bad fixture line: " << line.substr(0, 80);
      continue;
    }
    // Only input and result are unescaped, and only after the line was split. A tab or line break
    // inside them, written as \x09 or \x0A, therefore can't cut a field or a line in two.
    Case c{std::string(parts[0]), std::string(parts[1]), unescape(parts[2]), parts[3] == "OK",
           unescape(parts[4])};
    if (c.ok) {
      // The mark is replaced whole, member name included, so the default text must bring its own
      // "settings" name. Error texts are left alone, and only the first mark of a result is
      // replaced.
      if (auto at = c.result.find(mark); at != std::string::npos) c.result.replace(at, mark.size(), default_settings);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

template <typename T>
std::string list_json(const std::vector<T>& list) {
  // Joins the compact form of each element with commas, without spaces, as a compact array is
  // written. An empty list gives "[]".
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ",";
    out.append(compact_json(list[i]).view());
  }
  return out + "]";
}

// Our outcome in the fixture's terms: {accepted, compact form or error text}.
std::pair<bool, std::string> ours(const std::string& reader, const std::string& input) {
  // Turns a parse result into the fixture's terms. The writer runs only after a successful parse,
  // as a refused text has no value to write.
  auto outcome = [](const auto& r, auto&& write) -> std::pair<bool, std::string> {
    if (!r) return {false, r.error()};
    return {true, write(*r)};
  };
  // `Data` has its own serializer, while the single records and list elements go through
  // `compact_json`. The view is copied into a string, so the returned pair owns its text.
  if (reader == "Data") return outcome(parse_data(input), [](const Data& d) { return std::string(serialize_data(d).view()); });
  if (reader == "Entry") return outcome(parse_entry(input), [](const Entry& e) { return std::string(compact_json(e).view()); });
  if (reader == "EntryList") return outcome(parse_entry_list(input), [](const auto& l) { return list_json(l); });
  if (reader == "Target") return outcome(parse_target(input), [](const Target& t) { return std::string(compact_json(t).view()); });
  if (reader == "TargetList") return outcome(parse_target_list(input), [](const auto& l) { return list_json(l); });
  if (reader == "Vault") return outcome(parse_vault_conn(input), [](const VaultConn& v) { return std::string(compact_json(v).view()); });
  if (reader == "VaultList") return outcome(parse_vault_conn_list(input), [](const auto& l) { return list_json(l); });
  // A reader name without a branch above is a failure of its own. The refusal with an empty text
  // that follows only lets the caller carry on.
  ADD_FAILURE() << "unknown reader " << reader;
  return {false, ""};
}

// serde_json names a float found where another type was expected by its plain decimal
// expansion ("floating point `100`"); our messages use the shortest form ("100.0", "1e39").
// The two texts agree when they differ only there and both name the same value.
bool same_but_float_spelling(const std::string& serde, const std::string& ours) {
  static const std::string mark = "floating point `";
  std::size_t a = serde.find(mark), b = ours.find(mark);
  // `find` returns npos for both texts when neither has the mark, and the two would then compare
  // equal. That is why npos is tested separately.
  if (a == std::string::npos || a != b) return false;
  a += mark.size();
  // The numbers begin at the same offset in both texts, so `a` serves for both. Their lengths may
  // differ, as with `100` and `100.0`, so each closing backtick is sought separately.
  std::size_t a_end = serde.find('`', a), b_end = ours.find('`', a);
  if (a_end == std::string::npos || b_end == std::string::npos) return false;
  // Everything from the closing backtick on must match exactly, including the expected type and
  // the line and column.
  if (serde.substr(a_end) != ours.substr(b_end)) return false;
  const std::string x = serde.substr(a, a_end - a), y = ours.substr(a, b_end - a);
  char* x_end = nullptr;
  char* y_end = nullptr;
  double dx = std::strtod(x.c_str(), &x_end), dy = std::strtod(y.c_str(), &y_end);
  // An end pointer resting on the final zero byte means the whole text was read as a number, so
  // "100" and "100.0" agree while "100x" is refused. 0.0 and -0.0 compare equal with ==, so their
  // signs are compared as well.
  return *x_end == 0 && *y_end == 0 && dx == dy && std::signbit(dx) == std::signbit(dy);
}

// Keeps failure messages readable. The limit counts bytes, so a cut may fall inside a multi-byte
// character.
std::string shorten(const std::string& s) { return s.size() <= 300 ? s : s.substr(0, 300) + "..."; }

// Both texts from a little before their first difference.
std::string from_difference(const std::string& a, const std::string& b, bool first) {
  // Finds the first byte that differs. If one text is the beginning of the other, this is the end
  // of the shorter one.
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // Keeps up to 60 bytes of shared text as context: a difference at byte 100 shows the text from
  // byte 40, and one at byte 20 shows it from the start.
  std::size_t start = i > 60 ? i - 60 : 0;
  const std::string& s = first ? a : b;
  return (start ? "..." : "") + shorten(s.substr(std::min(start, s.size())));
}

TEST(SerdeOracle, SameOutcomeAsSerdeJson) {
  const auto cases = load_cases();
  // Stops the test at once, since the loop below would have nothing or too little to compare.
  ASSERT_GT(cases.size(), 2500u) << "fixture missing or cut short";
  std::size_t compared = 0, skipped = 0, differing = 0, float_spelling = 0;
  for (const Case& c : cases) {
    // A spaced-out copy of a case differs for the same reason as the case.
    const std::string base = c.id.starts_with("spaced/") ? c.id.substr(7) : c.id;
    // A listed case is not run at all: neither its outcome nor its message is checked here.
    if (intended_differences().count(base)) {
      ++skipped;
      continue;
    }
    ++compared;
    auto [ok, text] = ours(c.reader, c.input);
    if (ok == c.ok && text == c.result) continue;
    // The looser comparison is for two refusals only. When one side accepts, or both accept with
    // different compact forms, the case counts as differing.
    if (!ok && !c.ok && same_but_float_spelling(c.result, text)) {
      ++float_spelling;
      continue;
    }
    ++differing;
    // A non-fatal failure, so one run reports every differing case.
    ADD_FAILURE() << c.id << " (" << c.reader << ") input: " << shorten(c.input) << "\n  serde: "
                  << (c.ok ? "OK " : "ERR ") << from_difference(c.result, text, true) << "\n  ours:  "
                  << (ok ? "OK " : "ERR ") << from_difference(c.result, text, false);
  }
  EXPECT_EQ(differing, 0u);
  // Every listed difference must still name a case of the fixture.
  for (const auto& [id, reason] : intended_differences()) {
    bool found = false;
    // The full id is compared here, without removing "spaced/", so a spaced copy alone doesn't
    // satisfy an entry. An id left behind after the fixture was regenerated shows up this way.
    for (const Case& c : cases) found = found || c.id == id;
    EXPECT_TRUE(found) << "no case " << id << " (" << reason << ")";
  }
  // The counts go into the test report as properties. They show how much was really compared and
  // how much was skipped or let through by spelling.
  RecordProperty("compared", static_cast<int>(compared));
  RecordProperty("skipped", static_cast<int>(skipped));
  RecordProperty("float_spelling", static_cast<int>(float_spelling));
}

}  // namespace
}  // namespace calv
