// The grid model: creation, scrollback, resizing without re-wrapping, text extraction.
#include <gtest/gtest.h>

#include <string>

#include "session/vt/vt_screen.hpp"
#include "vt_cases.hpp"

namespace calv {
namespace {

using vt_test::cell;
using vt_test::row_text;

std::string numbered_lines(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += "L" + std::to_string(i) + "\r\n";
  return out;
}

TEST(VtScreenModel, CreationAndTinySizes) {
  VtScreen s(0, 1);
  EXPECT_EQ(s.cols, 2u);
  EXPECT_EQ(s.rows, 2u);
  EXPECT_EQ(s.grid.size(), 2u);
  EXPECT_EQ(s.grid[1].cells.size(), 2u);
  s.feed("\x1b[2;2r\x1b[g\x1b[2;2Hx");  // invalid region, a tab stop cleared, a pending wrap
  const auto stops = s.tab_stops;
  const unsigned col = s.cursor_col;
  s.resize(1, 1);  // still 2 x 2: nothing changes
  EXPECT_EQ(s.tab_stops, stops);
  EXPECT_EQ(s.cursor_col, col);
  EXPECT_TRUE(s.wrap_pending);

  VtScreen big(100000, 100000);
  EXPECT_EQ(big.cols, VtScreen::max_cols);
  EXPECT_EQ(big.rows, VtScreen::max_rows);

  VtScreen t(20, 3);
  EXPECT_EQ(t.tab_stops, (std::vector<bool>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(t.scroll_bottom, 2u);
  EXPECT_EQ(t.scrollback_limit, 5000u);
}

TEST(VtScreenModel, ScrollbackKeepsTheNewest5000Rows) {
  VtScreen s(10, 4);
  s.feed(numbered_lines(0, 5004));  // 5004 lines + final empty row: 5001 rows leave the grid
  ASSERT_EQ(s.scrollback.size(), 5000u);
  EXPECT_EQ(s.scrollback.front().cells[0].ch, U'L');
  EXPECT_EQ(s.selection_text({0, 0}, {0, 9}), "L1");
  EXPECT_EQ(s.selection_text({4999, 0}, {4999, 9}), "L5000");
  EXPECT_EQ(row_text(s, 0), "L5001");
  // Scrolled rows keep their own width after the screen narrows.
  s.resize(4, 4);
  EXPECT_EQ(s.scrollback.back().cells.size(), 10u);
}

TEST(VtScreenModel, ShrinkKeepsTheCursorRow) {
  {
    VtScreen s(10, 24);
    s.feed(numbered_lines(0, 23) + "L23\x1b[6;1H");  // cursor on row 5
    s.resize(10, 10);
    EXPECT_TRUE(s.scrollback.empty());
    EXPECT_EQ(row_text(s, 0), "L0");
    EXPECT_EQ(row_text(s, 9), "L9");
    EXPECT_EQ(s.cursor_row, 5u);
  }
  {
    VtScreen s(10, 24);
    s.feed(numbered_lines(0, 23) + "L23\x1b[21;3H\x1b[5;8r");  // region then cursor home...
    s.feed("\x1b[21;3H");                                    // ...cursor on row 20
    s.resize(10, 10);
    ASSERT_EQ(s.scrollback.size(), 11u);
    EXPECT_EQ(s.selection_text({10, 0}, {10, 5}), "L10");
    EXPECT_EQ(row_text(s, 0), "L11");
    EXPECT_EQ(row_text(s, 9), "L20");
    EXPECT_EQ(s.cursor_row, 9u);
    EXPECT_EQ(s.cursor_col, 2u);
    EXPECT_EQ(s.scroll_top, 0u);
    EXPECT_EQ(s.scroll_bottom, 9u);
  }
}

TEST(VtScreenModel, WidenAfterNarrowGivesDefaultBlanks) {
  VtScreen s(10, 3);
  s.feed("\x1b[41m0123456789");
  s.resize(5, 3);
  s.resize(10, 3);
  EXPECT_EQ(row_text(s, 0), "01234");
  EXPECT_EQ(cell(s, 0, 7), VtCell{});
  EXPECT_EQ(s.tab_stops.size(), 10u);
  EXPECT_FALSE(s.wrap_pending);
  EXPECT_EQ(s.cursor_col, 4u);
}

TEST(VtScreenModel, ResizeWhileAlternateScreenShown) {
  VtScreen s(10, 6);
  s.feed("main0\r\nmain1\x1b[?1049h\x1b[6;1Halt");
  s.resize(8, 3);
  EXPECT_TRUE(s.scrollback.empty());  // alternate rows are dropped, never kept
  EXPECT_EQ(row_text(s, 2), "alt");
  ASSERT_TRUE(s.saved_main);
  EXPECT_EQ(s.saved_main->size(), 3u);
  EXPECT_EQ(s.saved_main->at(0).cells.size(), 8u);
  s.feed("\x1b[?1049l");
  EXPECT_EQ(row_text(s, 0), "main0");
  EXPECT_EQ(s.cursor_row, 1u);
  EXPECT_EQ(s.cursor_col, 5u);
}

TEST(VtScreenModel, SelectionText) {
  VtScreen s(10, 5);
  s.feed("first line\r\n");  // fills the row: wrap pending, then CR LF: not wrapped
  s.feed("0123456789abc  \r\n");  // row 1 wrapped into row 2
  s.feed("last");
  EXPECT_EQ(s.selection_text({1, 5}, {1, 2}), "2345");
  EXPECT_EQ(s.selection_text({0, 6}, {3, 2}), "line\r\n0123456789abc\r\nlas");
  EXPECT_EQ(s.selection_text({1, 8}, {2, 1}), "89ab");
  EXPECT_EQ(s.selection_text({3, 0}, {99, 3}), "last\r\n\r\n");
  EXPECT_EQ(s.selection_text({50, 0}, {60, 3}), "");
  EXPECT_EQ(s.selection_text({2, 5}, {2, 9}), "");  // only blanks
}

TEST(VtScreenModel, CurrentLineFollowsAutowrap) {
  VtScreen s(10, 12);
  s.feed("$ prompt> typed text");  // 20 characters: two rows
  EXPECT_EQ(s.current_line_text(), "$ prompt> typed text");
  s.feed("\r\nnext  ");
  EXPECT_EQ(s.current_line_text(), "next");
  // 11 rows of one long line: only the last 9 rows come back.
  s.feed("\x1b[2J\x1b[H");
  std::string longline;
  for (int i = 0; i < 105; ++i) longline += static_cast<char>('a' + i % 26);
  s.feed(longline);
  EXPECT_EQ(s.cursor_row, 10u);
  EXPECT_EQ(s.current_line_text(), longline.substr(20));
}

TEST(VtScreenModel, ScreenTextAndLines) {
  VtScreen s(10, 4);
  s.feed("a b  \r\n\u00e9t\u00e9\u3000\r\n\r\n");
  EXPECT_EQ(s.screen_text(), "a b\n\u00e9t\u00e9");
  EXPECT_EQ(s.lines(0, 2), (std::vector<std::string>{"a b", "\u00e9t\u00e9"}));
  EXPECT_EQ(s.lines(3, 99).size(), 1u);
}

// Lines scrolled off the whole screen are kept in order however the output is cut into
// calls: long runs of lines mixed with everything else that moves rows (regions, insert and
// delete line, reverse index, scroll up and down, the alternate screen, reset, resizing).
TEST(VtScreenModel, ChunkingNeverChangesTheResult) {
  std::string out;
  for (int round = 0; round < 6; ++round) {
    const std::string r = std::to_string(round);
    out += "\x1b[3" + std::to_string(round % 8) + "m";
    for (int i = 0; i < 37; ++i) out += "line " + r + "." + std::to_string(i) + std::string(i % 23, '#') + "\r\n";
    out += "\x1b[4" + r + "mwrapping " + std::string(40, 'w') + "\n";
    out += "\x1b[H\x1bM\x1bMtop after reverse index\x1b[3S\x1b[2T";
    out += "\x1b[3;7r\x1b[7;1H" + std::string(5, '\n') + "in region\x1b[2L\x1b[M\x1b[r";
    out += "\x1b[9;1H\x1b[3L\x1b[2M\x1b[10;1H\x1b[J";
    out += "\x1b[?1049h" + std::string(12, '\n') + "alt\x1b[1;1H\x1bM\x1b[?1049l";
    for (int i = 0; i < 9; ++i) out += "more " + std::to_string(i) + "\n\r";
    out += "\x1b[2;5H\x1b[4h\xc3\xa9tat\x1b[4l\x1b[K\x1b[2@\x1b[3P\x1b[4X";
    if (round == 3) out += "\x1b" "c";
  }

  auto same = [](const VtScreen& a, const VtScreen& b) {
    ASSERT_EQ(a.grid.size(), b.grid.size());
    for (std::size_t r = 0; r < a.grid.size(); ++r) {
      EXPECT_EQ(a.grid[r].cells, b.grid[r].cells) << "row " << r;
      EXPECT_EQ(a.grid[r].wrapped, b.grid[r].wrapped) << "row " << r;
    }
    ASSERT_EQ(a.scrollback.size(), b.scrollback.size());
    for (std::size_t r = 0; r < a.scrollback.size(); ++r) {
      EXPECT_EQ(a.scrollback[r].cells, b.scrollback[r].cells) << "scrollback row " << r;
      EXPECT_EQ(a.scrollback[r].wrapped, b.scrollback[r].wrapped) << "scrollback row " << r;
    }
    EXPECT_EQ(a.cursor_row, b.cursor_row);
    EXPECT_EQ(a.cursor_col, b.cursor_col);
    EXPECT_EQ(a.screen_text(), b.screen_text());
  };

  for (unsigned limit : {5000u, 16u}) {
    SCOPED_TRACE("scrollback limit " + std::to_string(limit));
    VtScreen whole(30, 10);
    whole.scrollback_limit = limit;
    whole.feed(out);
    ASSERT_GT(whole.scrollback.size(), 10u);
    for (std::size_t chunk : {1u, 7u, 64u}) {
      SCOPED_TRACE("chunks of " + std::to_string(chunk));
      VtScreen cut(30, 10);
      cut.scrollback_limit = limit;
      for (std::size_t at = 0; at < out.size(); at += chunk) cut.feed(std::string_view(out).substr(at, chunk));
      same(whole, cut);
    }
    // A resize between calls finds the rows in screen order.
    VtScreen a(30, 10), b(30, 10);
    a.feed(out + "\x1b[10;1Hlast\r\n");
    for (char c : out + "\x1b[10;1Hlast\r\n") b.feed(std::string_view(&c, 1));
    a.resize(25, 6);
    b.resize(25, 6);
    same(a, b);
    EXPECT_EQ(a.lines(4, 5), std::vector<std::string>{"last"});
  }
}

}  // namespace
}  // namespace calv
