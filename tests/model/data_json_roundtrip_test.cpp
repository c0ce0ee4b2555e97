// Writing then reading gives the same data, and writing again the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "model/data_json.hpp"
#include "model/random_data.hpp"

namespace calv {
namespace {

// Checks that saving loses nothing: generated data sets are written, read back, compared and
// written again, and hand-made cases cover ill-formed UTF-8 and pane trees deeper than the reader
// takes. The indented export of entries is held against the output of a Python script fed with the
// compact form, then read back too. The script needs python3 on the path and a writable temporary
// directory.
TEST(DataJsonRoundTrip, RandomDataSetsReadBackIdentically) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    testing::RandomData gen(seed);
    Data d = gen.data();
    SecretString first = serialize_data(d);
    auto back = parse_data(first.view());
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(*back == d);
    EXPECT_EQ(serialize_data(*back).view(), first.view());
    // Entries and lists of records read back alone as well.
    for (const Entry& e : d.entries) {
      // The view points into a temporary that lives until the end of this statement, long enough
      // for the parse.
      auto one = parse_entry(compact_json(e).view());
      ASSERT_TRUE(one.has_value()) << one.error();
      EXPECT_TRUE(*one == e);
    }
  }
}

TEST(DataJsonRoundTrip, InvalidUtf8IsReplacedSoTheFileStillReads) {
  Data d;
  // C3 announces a second byte that the parenthesis isn't, so it alone is replaced. ED A0 80
  // encodes a surrogate, which UTF-8 forbids, and each of its three bytes gets its own
  // replacement.
  d.entries.emplace_back().name = std::string("ok\xC3(\xED\xA0\x80", 7);
  d.ui.import_paths[std::string("\xFF")] = "x";
  SecretString text = serialize_data(d);
  auto back = parse_data(text.view());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->entries[0].name, "ok\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(back->ui.import_paths.count("\xEF\xBF\xBD"), 1u);
}

// Returns a tree of depth + 1 levels. chain(3) starts from leaf 3, wraps it with leaves 1002 and
// 1001, then adds a root whose second child is leaf 1, making 4 levels.
Layout chain(int depth) {
  Layout l = Layout::leaf(static_cast<std::uint64_t>(depth));
  for (int i = depth - 1; i >= 1; --i)
    l = Layout::split(i % 2 == 0, 0.5f, Layout::leaf(static_cast<std::uint64_t>(1000 + i)), std::move(l));
  return Layout::split(true, 0.25f, std::move(l), Layout::leaf(1));
}

TEST(DataJsonRoundTrip, DeepPaneTreeSavesAndReopens) {
  Data d;
  Workspace w;
  w.name = "profond";
  w.layout = chain(200);
  ASSERT_EQ(w.layout->depth(), 201u);
  d.workspaces.push_back(w);
  d.last_session = w;
  SecretString text = serialize_data(d);
  auto back = parse_data(text.view());
  ASSERT_TRUE(back.has_value()) << back.error();
  // The deepest splits are collapsed to their first leaf, just within what the reader takes.
  EXPECT_EQ(back->workspaces[0].layout->depth(), kMaxSavedLayoutDepth);
  EXPECT_EQ(back->last_session->layout->depth(), kMaxLastSessionLayoutDepth);
  EXPECT_TRUE(*back->workspaces[0].layout == collapse_layout(*w.layout, kMaxSavedLayoutDepth));
  EXPECT_TRUE(*back->last_session->layout == collapse_layout(*w.layout, kMaxLastSessionLayoutDepth));
  // The shallow part is kept as it was.
  EXPECT_EQ(back->workspaces[0].layout->as_split().ratio, 0.25f);
  EXPECT_EQ(back->workspaces[0].layout->as_split().b->as_leaf().entry, std::optional<std::uint64_t>(1));
  // Saving again changes nothing more.
  EXPECT_EQ(serialize_data(*back).view(), text.view());
}

std::string run_oracle(const std::string& input) {
  auto dir = std::filesystem::temp_directory_path();
  std::string base = (dir / ("calv_export_" + std::to_string(::getpid()))).string();
  {
    // The inner block closes the stream, so the whole input is on disk before the shell command
    // opens it.
    std::ofstream f(base + ".in", std::ios::binary);
    f << input;
  }
  std::string cmd = "python3 '" CALV_TEST_DATA "/export_oracle.py' < '" + base + ".in' > '" + base + ".out'";
  int rc = std::system(cmd.c_str());
  std::ifstream f(base + ".out", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::filesystem::remove(base + ".in");
  std::filesystem::remove(base + ".out");
  // A failed script yields a text that can't equal an export, so the comparison fails instead of
  // using partial output.
  return rc == 0 ? ss.str() : "oracle failed";
}

TEST(EntriesExport, EmptyListIsTwoBrackets) { EXPECT_EQ(export_entries_json({}).view(), "[]"); }

TEST(EntriesExport, LayoutMatchesPythonIndentedJson) {
  testing::RandomData gen(42);
  std::vector<Entry> entries;
  entries.push_back(Entry{});  // no tags: "tags": []
  for (int i = 0; i < 40; ++i) entries.push_back(gen.entry());
  entries.back().tags = {"un", "deux", "trois"};
  for (std::size_t n : {std::size_t{1}, entries.size()}) {
    std::span<const Entry> part(entries.data(), n);
    std::string compact = "[";
    for (std::size_t k = 0; k < n; ++k) {
      if (k) compact += ",";
      compact += compact_json(part[k]).view();
    }
    compact += "]";
    SecretString ours = export_entries_json(part);
    EXPECT_EQ(ours.view(), run_oracle(compact));
    // The export reads back as the same list.
    auto back = parse_entry_list(ours.view());
    ASSERT_TRUE(back.has_value()) << back.error();
    // The four-iterator form compares lengths as well, so a dropped entry is noticed.
    EXPECT_TRUE(std::equal(back->begin(), back->end(), part.begin(), part.end()));
  }
  std::string first(export_entries_json(std::span<const Entry>(entries.data(), 1)).view());
  // Exactly 18 bytes: bracket, line feed, indented brace, line feed, and the 12 bytes of the
  // indented id member.
  EXPECT_EQ(first.substr(0, 18), "[\n  {\n    \"id\": 0,");
  EXPECT_NE(first.find("\n    \"tags\": [],\n"), std::string::npos);
  EXPECT_NE(first.find("\n    \"last_opened\": null,\n"), std::string::npos);
  // The 0 is the value of order, the last member; no line feed follows the closing bracket.
  EXPECT_EQ(first.substr(first.size() - 7), "0\n  }\n]");
}

}  // namespace
}  // namespace calv
