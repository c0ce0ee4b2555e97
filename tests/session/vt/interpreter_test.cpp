// Control sequences in, screen state or answers out; every input also split at each byte.
#include <gtest/gtest.h>

#include "session/vt/vt_screen.hpp"
#include "vt_cases.hpp"

namespace calv {
namespace {

using vt_test::cell;
using vt_test::esc;
using vt_test::expect_cursor;
using vt_test::FeedCase;
using vt_test::row_text;
using vt_test::run_cases;

// A std::string rather than a char array, so that `csi + "31mx"` concatenates; two bare literals
// could not be joined with +.
const std::string csi = "\x1b[";

// SGR changes only the pen, so each input ends by printing an x and the check reads the cell that
// x was stamped into. Out-of-range colour values clamp instead of being rejected: index 300
// becomes 255, and 48:2:300:1:2 gives (255, 1, 2). A missing component counts as 0, so 38;2;10;20
// gives (10, 20, 0).
TEST(VtSgr, ColoursAndFlags) {
  run_cases({
      {"basic fg", csi + "31mx", [](const VtScreen& s) { EXPECT_EQ(cell(s, 0, 0).fg, VtColor::indexed(1)); }},
      {"256 clamps", csi + "38;5;300mx", [](const VtScreen& s) { EXPECT_EQ(cell(s, 0, 0).fg, VtColor::indexed(255)); }},
      {"rgb missing part", csi + "38;2;10;20mx",
       [](const VtScreen& s) { EXPECT_EQ(cell(s, 0, 0).fg, VtColor::rgb(10, 20, 0)); }},
      {"rgb colons, clamp", csi + "48:2:300:1:2mx",
       [](const VtScreen& s) { EXPECT_EQ(cell(s, 0, 0).bg, VtColor::rgb(255, 1, 2)); }},
      {"38;4 drops 38", csi + "38;4mx",
       [](const VtScreen& s) {
         // 4 is no colour mode after 38, so only the 38 is dropped and the 4 is then read as an
         // ordinary parameter, underline. Skipping both would lose the underline.
         EXPECT_TRUE(cell(s, 0, 0).underline);
         EXPECT_TRUE(cell(s, 0, 0).fg.is_default());
       }},
      {"38 last does nothing", csi + "1;38mx",
       [](const VtScreen& s) {
         // A 38 with nothing after it leaves the colour alone, and the 1 before it has already
         // taken effect.
         EXPECT_TRUE(cell(s, 0, 0).bold);
         EXPECT_TRUE(cell(s, 0, 0).fg.is_default());
       }},
      {"bright and bg", csi + "92;103mx",
       [](const VtScreen& s) {
         // The bright ranges start at index 8: 92 - 90 + 8 = 10 for the foreground, 103 - 100 + 8
         // = 11 for the background.
         EXPECT_EQ(cell(s, 0, 0).fg, VtColor::indexed(10));
         EXPECT_EQ(cell(s, 0, 0).bg, VtColor::indexed(11));
       }},
      {"all flags then partial reset", csi + "1;2;3;4;7;8;9m" + csi + "22;23;27mx",
       [](const VtScreen& s) {
         // 22 clears bold and dim together, 23 italic and 27 inverse; 4, 8 and 9 have no reset
         // here, so their flags must survive.
         const VtCell& c = cell(s, 0, 0);
         EXPECT_FALSE(c.bold || c.dim || c.italic || c.inverse);
         EXPECT_TRUE(c.underline && c.hidden && c.strike);
       }},
      {"empty SGR resets", csi + "1;41m" + csi + "mx",
       [](const VtScreen& s) { EXPECT_EQ(cell(s, 0, 0), pen_cell(VtAttrs{}, U'x')); }},
      {"21 underlines, 5 ignored", csi + "21;5mx",
       [](const VtScreen& s) {
         EXPECT_TRUE(cell(s, 0, 0).underline);
         EXPECT_FALSE(cell(s, 0, 0).bold);
       }},
  });
}

// Literals such as "\x18" "A" are split because a hex escape swallows every hex digit after it,
// and A or b would become part of the byte. In the LF case the cursor starts on row 5: the line
// feed runs at once in mid-sequence and moves it to row 6, then the sequence goes on as CSI 1 A
// and brings it back to 5. A malformed UTF-8 sequence gives one U+FFFD for the whole of it, so the
// three surrogate bytes ED A0 80 yield a single one.
TEST(VtParser, SequencesAndRobustness) {
  run_cases({
      {"intermediate ignores CSI", csi + "!p" + csi + "5 q", [](const VtScreen& s) { expect_cursor(s, 4, 4); },
       csi + "5;5H"},
      {"intermediate makes SGR ignored", csi + "1$mx", [](const VtScreen& s) { EXPECT_FALSE(cell(s, 0, 0).bold); }},
      {"LF inside CSI", csi + "1\nA", [](const VtScreen& s) { expect_cursor(s, 5, 0); }, csi + "6;1H"},
      {"UTF-8 cut by ESC", "\xC3" + csi + "2C" + "x",
       [](const VtScreen& s) {
         // C3 opens a two-byte character and ESC comes in place of its second byte. The cut
         // character still prints as U+FFFD in column 0, and the ESC is not lost: 2C moves from
         // column 1 to 3, where x lands.
         EXPECT_EQ(cell(s, 0, 0).ch, U'\uFFFD');
         EXPECT_EQ(cell(s, 0, 3).ch, U'x');
       }},
      {"UTF-8 two and three and four bytes", "\xC3\xA9\xE2\x94\x80\xF0\x9F\x98\x80",
       [](const VtScreen& s) {
         // Each character takes one column whatever its byte length, the emoji included, so three
         // characters leave the cursor at column 3.
         EXPECT_EQ(cell(s, 0, 0).ch, U'\u00E9');
         EXPECT_EQ(cell(s, 0, 1).ch, U'\u2500');
         EXPECT_EQ(cell(s, 0, 2).ch, U'\U0001F600');
         expect_cursor(s, 0, 3);
       }},
      {"overlong and stray bytes", "\xC0\xAF\x80\xFFz",
       [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "\uFFFD\uFFFD\uFFFDz"); }},
      {"surrogate is invalid", "\xED\xA0\x80", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "\uFFFD"); }},
      {"combining marks dropped", "e\xCC\x81\xE2\x80\x8B!", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "e!"); }},
      {"CAN aborts CSI", csi + "3\x18" "A", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "A"); }},
      {"ESC restarts inside CSI", csi + "3" + esc("[2Cx"), [](const VtScreen& s) { EXPECT_EQ(cell(s, 0, 2).ch, U'x'); }},
      {"DEL ignored", "a\x7f" "b", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "ab"); }},
      {"DCS string ignored", esc("Pq#0;1;2\x1b\\") + "ok", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "ok"); }},
      {"APC ended by BEL", esc("_hidden\x07") + "ok", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "ok"); }},
      {"parameter saturates", csi + "99999999999;1H", [](const VtScreen& s) { expect_cursor(s, 23, 0); }},
      {"trailing empty param not kept", csi + "5;H", [](const VtScreen& s) { expect_cursor(s, 4, 0); }},
      {"leading empty param", csi + ";5H", [](const VtScreen& s) { expect_cursor(s, 0, 4); }},
      {"marker after digit ignored", csi + "1?5h", [](const VtScreen& s) { EXPECT_TRUE(s.autowrap); }},
      {"unknown escapes do nothing", esc("=") + esc(">") + esc("Z") + esc("N") + "x",
       [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "x"); EXPECT_TRUE(s.replies.empty()); }},
      {"ESC # 8 consumed", esc("#8") + "x", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "x"); }},
  });
}

// One screen takes all the feeds in turn, so the parser state left by one feed is where the next
// begins. The order of the steps matters.
TEST(VtParser, LimitsOnHostileInput) {
  // Millions of separators keep at most 256 parameters, a flood of intermediates at most 8.
  VtScreen s(80, 24);
  // No final byte follows, so the parser stays inside the CSI and its parameter list can still be
  // measured.
  s.feed(csi + std::string(1'000'000, ';'));
  EXPECT_EQ(s.parser.params.size(), VtParser::max_params);
  // Continues the same CSI; the m ends it, and the overfull sequence must still bring the parser
  // back to Ground.
  s.feed("1m");
  EXPECT_EQ(s.parser.state, VtParseState::Ground);
  s.feed(csi + std::string(100'000, '!'));
  EXPECT_EQ(s.parser.intermediates.size(), VtParser::max_intermediates);
  // Ends the CSI left open by the flood of intermediates before the OSC starts.
  s.feed("m");
  // Left without a terminator so that the raw OSC buffer can be measured before it is turned into
  // a title.
  s.feed(esc("]2;") + std::string(10'000, 'a'));
  EXPECT_EQ(s.parser.osc.size(), VtParser::max_osc);
  // BEL ends the OSC. The title has its own, lower limit of 200 characters, and with plain ASCII
  // that is also 200 bytes.
  s.feed("\x07");
  EXPECT_EQ(s.title.size(), 200u);
  // Real sequences still work afterwards; params past the cap are dropped, not misread.
  std::string many = csi;
  // These 300 parameters already pass the cap of 256, so the 31 added below is the 301st.
  for (int i = 0; i < 300; ++i) many += "1;";
  s.feed(many + "31mx");
  // The kept 1s make x bold. Nothing printed earlier in this test, so x is in the first cell.
  EXPECT_TRUE(s.grid[0].cells[0].bold);
  // A red foreground here would mean that the 31 had been stored over a kept parameter.
  EXPECT_TRUE(s.grid[0].cells[0].fg.is_default());
}

// Only the first semicolon separates the number from the text, so "na;me" keeps its own. The
// number is compared whole: 20 must not pass for 2. The length case sends 150 + 60 + 1 = 211
// characters and keeps the first 200, that is 150 x and 50 y.
TEST(VtOsc, Titles) {
  run_cases({
      {"OSC 2 with BEL", esc("]2;name\x07"), [](const VtScreen& s) { EXPECT_EQ(s.title, "name"); }},
      {"OSC 0 with ST", esc("]0;na;me\x1b\\"), [](const VtScreen& s) { EXPECT_EQ(s.title, "na;me"); }},
      {"OSC 1 ignored", esc("]1;name\x07"), [](const VtScreen& s) { EXPECT_EQ(s.title, ""); }},
      {"OSC 20 ignored", esc("]20;name\x07"), [](const VtScreen& s) { EXPECT_EQ(s.title, ""); }},
      {"ESC ends OSC and starts a sequence", esc("]2;t") + esc("[3Cx"),
       [](const VtScreen& s) {
         // The ESC does two jobs: it ends the OSC, storing the title, and it begins the CSI that
         // moves x to column 3.
         EXPECT_EQ(s.title, "t");
         EXPECT_EQ(cell(s, 0, 3).ch, U'x');
       }},
      {"CAN cancels OSC", esc("]2;t\x18") + "x",
       [](const VtScreen& s) {
         // Unlike ESC, CAN throws the collected title away; the parser is back to printing for the
         // x.
         EXPECT_EQ(s.title, "");
         EXPECT_EQ(row_text(s, 0), "x");
       }},
      {"invalid UTF-8 in title", esc("]2;a\xFF\xC3\xA9\x07"), [](const VtScreen& s) { EXPECT_EQ(s.title, "a\uFFFD\u00E9"); }},
      {"title cut at 200 characters", esc("]2;") + std::string(150, 'x') + std::string(60, 'y') + "\xC3\xA9\x07",
       [](const VtScreen& s) { EXPECT_EQ(s.title, std::string(150, 'x') + std::string(50, 'y')); }},
  });
}

// Answers pile up in `replies` in the order of the queries, which is why two DA requests give the
// same text twice. The cursor report counts from 1. In origin mode it is relative to the region:
// with rows 3 to 20, CUP 2;11 lands on screen row 4 but is reported as 2;11.
TEST(VtReplies, FixedAnswers) {
  run_cases({
      {"DA", csi + "c" + csi + "0c", [](const VtScreen& s) { EXPECT_EQ(s.replies, "\x1b[?1;2c\x1b[?1;2c"); }},
      {"secondary DA", csi + ">c", [](const VtScreen& s) { EXPECT_EQ(s.replies, "\x1b[>0;10;1c"); }},
      {"DSR 5", csi + "5n", [](const VtScreen& s) { EXPECT_EQ(s.replies, "\x1b[0n"); }},
      {"DSR 6", csi + "6n", [](const VtScreen& s) { EXPECT_EQ(s.replies, "\x1b[4;11R"); }, csi + "4;11H"},
      {"DSR 6 in origin mode", csi + "6n", [](const VtScreen& s) { EXPECT_EQ(s.replies, "\x1b[2;11R"); },
       csi + "3;20r" + csi + "?6h" + csi + "2;11H"},
      {"no answer to other queries", csi + "n" + csi + "21t" + csi + "?6n" + esc("]2;x\x07") + csi + "=c" + esc("Z"),
       [](const VtScreen& s) { EXPECT_EQ(s.replies, ""); }},
      // The title is never reported back (xterm's CSI 21 t would let a peer inject input).
      {"title not echoed", esc("]2;secret\x07") + csi + "21t" + csi + "c",
       [](const VtScreen& s) { EXPECT_EQ(s.replies, "\x1b[?1;2c"); }},
  });
}

// In the insert case X pushes "abcd" right to give "Xabcd", then with the mode off Y overwrites
// the a: "XYbcd". In the G1 case q becomes a line but b comes out as itself, so not every letter
// is translated in the graphics set.
TEST(VtPrint, WrapAndInsert) {
  // The 80 a's fill the row and leave the cursor on column 79 with a wrap pending; only the b
  // carries it out.
  const std::string line81 = std::string(80, 'a') + "b";
  run_cases({
      {"81st char wraps", line81,
       [](const VtScreen& s) {
         // The flag sits on the row that continues, not on the one it continues into.
         EXPECT_TRUE(s.grid[0].wrapped);
         EXPECT_EQ(cell(s, 1, 0).ch, U'b');
         expect_cursor(s, 1, 1);
       }},
      {"no autowrap overwrites", csi + "?7l" + line81,
       [](const VtScreen& s) {
         EXPECT_FALSE(s.grid[0].wrapped);
         EXPECT_EQ(cell(s, 0, 79).ch, U'b');
         expect_cursor(s, 0, 79);
       }},
      {"SGR keeps pending wrap", std::string(80, 'a') + csi + "31mb",
       [](const VtScreen& s) {
         // A colour change between two characters must not break a line at the margin: b still
         // wraps and takes the new colour.
         EXPECT_EQ(cell(s, 0, 79).ch, U'a');
         EXPECT_EQ(cell(s, 1, 0).ch, U'b');
         EXPECT_EQ(cell(s, 1, 0).fg, VtColor::indexed(1));
       }},
      {"other final clears pending wrap", std::string(80, 'a') + csi + "0Kb",
       [](const VtScreen& s) {
         // The erase cancels the pending wrap with the cursor still on column 79, so b is written
         // there and not on the next row.
         EXPECT_EQ(cell(s, 0, 79).ch, U'b');
         expect_cursor(s, 0, 79);
       }},
      {"wrap at bottom scrolls to scrollback", std::string(81, 'z'),
       [](const VtScreen& s) {
         // The screen has two rows and printing starts on the lower one. The 81st z scrolls the
         // blank top row away, hence an unwrapped row in the scrollback, and the full row moves up
         // to row 0 with its flag.
         EXPECT_EQ(s.scrollback.size(), 1u);
         EXPECT_FALSE(s.scrollback[0].wrapped);
         EXPECT_TRUE(s.grid[0].wrapped);
         expect_cursor(s, 1, 1);
       },
       csi + "2;1H", 80, 2},
      {"insert mode pushes right", csi + "4hX" + csi + "4lY",
       [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "XYbcd"); }, "abcd\r"},
      {"DEC graphics G0", esc("(0") + "lqk`x" + esc("(B") + "q",
       [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "\u250C\u2500\u2510\u25C6\u2502q"); }},
      {"DEC graphics G1 by SO/SI", esc(")0") + "\x0eqb\x0fq",
       [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "\u2500bq"); }},
      {"REP repeats last", "ab" + csi + "3b", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "abbbb"); }},
      {"REP capped", "x" + csi + "60000b",
       // 1 + 4096 characters fill 52 rows of 80: 28 of them scrolled off.
       [](const VtScreen& s) { EXPECT_EQ(s.scrollback.size(), 28u); }},
  });
}

// Sequences count from 1, the expected positions from 0. Vertical moves stop at a region edge only
// when they start on the inner side of it: from row 9 CUU stops at row 4, from row 2 it reaches 0.
// CNL from below the region differs from CSI e: the row stays and only the column goes to 0. In
// origin mode rows count from the region's top and clamp to its bottom: with 5;10, row 3 is 4 + 2
// = 6 and row 30 ends at 9.
TEST(VtCsi, CursorMovement) {
  run_cases({
      {"CUU stops at region top", csi + "9A", [](const VtScreen& s) { expect_cursor(s, 4, 0); }, csi + "5;20r" + csi + "10;1H"},
      {"CUU above region goes to 0", csi + "9A", [](const VtScreen& s) { expect_cursor(s, 0, 0); }, csi + "5;20r" + csi + "3;1H"},
      {"CUD stops at region bottom", csi + "30B", [](const VtScreen& s) { expect_cursor(s, 19, 0); }, csi + "5;20r" + csi + "10;1H"},
      {"CUD below region to last row", csi + "30e", [](const VtScreen& s) { expect_cursor(s, 23, 0); }, csi + "5;20r" + csi + "22;1H"},
      {"CUF/CUB", csi + "100C" + csi + "3D", [](const VtScreen& s) { expect_cursor(s, 0, 76); }},
      {"CNL/CPL", csi + "2E" + csi + "5C" + csi + "F", [](const VtScreen& s) { expect_cursor(s, 1, 0); }},
      {"CNL below region stays", csi + "3E", [](const VtScreen& s) { expect_cursor(s, 22, 0); }, csi + "1;10r" + csi + "23;5H"},
      {"CHA and HPA", csi + "10G" + csi + "200`", [](const VtScreen& s) { expect_cursor(s, 0, 79); }},
      {"CUP clamps", csi + "99;99H", [](const VtScreen& s) { expect_cursor(s, 23, 79); }},
      {"CUP origin mode", csi + "?6h" + csi + "30;2f", [](const VtScreen& s) { expect_cursor(s, 9, 1); }, csi + "5;10r"},
      {"VPA origin mode", csi + "?6h" + csi + "3d", [](const VtScreen& s) { expect_cursor(s, 6, 0); }, csi + "5;10r"},
      {"DECSTBM homes", csi + "5;10r", [](const VtScreen& s) {
         // The margins are stored from 0 with both ends included, so 5;10 becomes 4 and 9.
         expect_cursor(s, 0, 0);
         EXPECT_EQ(s.scroll_top, 4u);
         EXPECT_EQ(s.scroll_bottom, 9u);
       }, csi + "7;7H"},
      {"DECSTBM invalid ignored", csi + "10;5r" + csi + "5;5r" + csi + "1;25r",
       [](const VtScreen& s) {
         // A top not above the bottom, or a bottom past the 24 rows, refuses the whole request: 25
         // is not clamped, and the cursor is not homed either.
         EXPECT_EQ(s.scroll_top, 0u);
         EXPECT_EQ(s.scroll_bottom, 23u);
         expect_cursor(s, 6, 6);
       }, csi + "7;7H"},
      {"tabs", "\t\tx" + csi + "2Z" + "y" + csi + "3I" + "z",
       [](const VtScreen& s) {
         // Two tabs put x at 16 and the cursor at 17. Two back tabs go to 16, then 8, for y; from
         // 9, three tabs pass 16 and 24 to reach 32.
         EXPECT_EQ(cell(s, 0, 16).ch, U'x');
         EXPECT_EQ(cell(s, 0, 8).ch, U'y');
         EXPECT_EQ(cell(s, 0, 32).ch, U'z');
       }},
      {"HTS and TBC", csi + "3g" + csi + "4G" + esc("H") + "\r\t" + "a\t" + "b",
       [](const VtScreen& s) {
         // With all stops cleared and one set at column 3, the first tab finds it; the second
         // finds none and goes to the last column.
         EXPECT_EQ(cell(s, 0, 3).ch, U'a');
         EXPECT_EQ(cell(s, 0, 79).ch, U'b');
       }},
      {"BS stops at 0", "\b\bx", [](const VtScreen& s) { EXPECT_EQ(cell(s, 0, 0).ch, U'x'); }},
      {"save/restore with pen and charset", csi + "3;4H" + csi + "1m" + esc("(0") + esc("7") + csi + "m" +
                                                 esc("(B") + csi + "H" + esc("8") + "q",
       [](const VtScreen& s) {
         // The pen, the charset and the position are all changed between save and restore, so a q
         // drawn as a bold line at its old place proves that the three came back.
         EXPECT_EQ(cell(s, 2, 3).ch, U'\u2500');
         EXPECT_TRUE(cell(s, 2, 3).bold);
       }},
      {"restore without save homes", csi + "1;31m" + csi + "9;9H" + csi + "u" + "x",
       [](const VtScreen& s) {
         // Without a save the cursor goes home but the pen is kept. The next case relies on this:
         // had CSI 1 s saved, the cursor would end at (4, 4).
         EXPECT_EQ(cell(s, 0, 0).ch, U'x');
         EXPECT_TRUE(cell(s, 0, 0).bold);
       }},
      {"CSI s with params is not a save", csi + "5;5H" + csi + "1s" + csi + "H" + csi + "u",
       [](const VtScreen& s) { expect_cursor(s, 0, 0); }},
      {"RI scrolls at top", esc("M"), [](const VtScreen& s) {
         EXPECT_EQ(row_text(s, 0), "");
         EXPECT_EQ(row_text(s, 1), "top");
       }, "top\r"},
      {"NEL", "ab" + esc("E") + "c", [](const VtScreen& s) { EXPECT_EQ(cell(s, 1, 0).ch, U'c'); }},
  });
}

TEST(VtCsi, EraseInsertDelete) {
  // On the 8-column screens each line fills its row exactly. The wrap is only pending when CR LF
  // comes, so no blank rows appear between them.
  const std::string abc = "abcdefgh\r\n12345678\r\nABCDEFGH";
  run_cases({
      {"ED 0 with BCE", csi + "2;3H" + csi + "44m" + csi + "J",
       [](const VtScreen& s) {
         // The erase starts at the cursor's own cell and fills with the pen's background, so the
         // cell just before it keeps the default one.
         EXPECT_EQ(row_text(s, 0), "abcdefgh");
         EXPECT_EQ(row_text(s, 1), "12");
         EXPECT_EQ(row_text(s, 2), "");
         EXPECT_EQ(cell(s, 1, 2).bg, VtColor::indexed(4));
         EXPECT_EQ(cell(s, 23, 79).bg, VtColor::indexed(4));
         EXPECT_TRUE(cell(s, 1, 1).bg.is_default());
       }, abc},
      {"ED 1", csi + "2;3H" + csi + "1J",
       [](const VtScreen& s) {
         // The cursor's cell is erased too: columns 0 to 2 turn blank and the text goes on with
         // the 4.
         EXPECT_EQ(row_text(s, 0), "");
         EXPECT_EQ(row_text(s, 1), "   45678");
         EXPECT_EQ(row_text(s, 2), "ABCDEFGH");
         expect_cursor(s, 1, 2);
       }, abc},
      {"ED 2 keeps cursor and scrollback", csi + "2J",
       [](const VtScreen& s) {
         // Four lines on three rows have already sent "old" to the scrollback; the erased rows
         // must not join it.
         EXPECT_EQ(s.screen_text(), "");
         EXPECT_EQ(s.scrollback.size(), 1u);
         expect_cursor(s, 2, 7);
       }, "old\r\n" + abc, 8, 3},
      {"ED 3 empties scrollback", csi + "3J", [](const VtScreen& s) { EXPECT_TRUE(s.scrollback.empty()); },
       "old\r\n" + abc, 8, 3},
      {"EL 1 and 2", csi + "1;4H" + csi + "1K" + csi + "2;1H" + csi + "2K",
       [](const VtScreen& s) {
         EXPECT_EQ(row_text(s, 0), "    efgh");
         EXPECT_EQ(row_text(s, 1), "");
       }, abc},
      {"EL clears wrapped", csi + "1;1H" + csi + "K", [](const VtScreen& s) { EXPECT_FALSE(s.grid[0].wrapped); },
       std::string(81, 'w')},
      {"ICH", csi + "1;3H" + csi + "2@", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "ab  cdef"); }, abc, 8, 4},
      {"ICH beyond width", csi + "1;3H" + csi + "99@", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "ab"); }, abc, 8, 4},
      {"DCH", csi + "1;3H" + csi + "2P", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "abefgh"); }, abc, 8, 4},
      {"ECH", csi + "1;3H" + csi + "3X", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "ab   fgh"); }, abc},
      {"IL in region", csi + "2;3r" + csi + "2;5H" + csi + "L",
       [](const VtScreen& s) {
         // The region is rows 1 and 2, so the inserted line pushes "ABCDEFGH" out of it and not
         // onto row 3. The cursor also goes to column 0.
         EXPECT_EQ(row_text(s, 1), "");
         EXPECT_EQ(row_text(s, 2), "12345678");
         EXPECT_EQ(row_text(s, 3), "");
         expect_cursor(s, 1, 0);
       }, abc, 8, 4},
      {"IL outside region ignored", csi + "2;3r" + csi + "1;5H" + csi + "L",
       [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "abcdefgh"); expect_cursor(s, 0, 4); }, abc, 8, 4},
      {"DL never reaches scrollback", csi + "1;1H" + csi + "2M",
       [](const VtScreen& s) {
         // Deleted lines are discarded even when they leave from the very top of the screen,
         // unlike those scrolled off by SU.
         EXPECT_EQ(row_text(s, 0), "ABCDEFGH");
         EXPECT_TRUE(s.scrollback.empty());
       }, abc, 8, 4},
      {"SU to scrollback, SD", csi + "S" + csi + "2T",
       [](const VtScreen& s) {
         // SU moves "abcdefgh" to the scrollback. SD then adds two blank rows on top without
         // taking it back, which puts "12345678" on row 2.
         EXPECT_EQ(s.scrollback.size(), 1u);
         EXPECT_EQ(row_text(s, 2), "12345678");
       }, abc, 8, 4},
      {"SD with several params ignored", csi + "1;2;3;4;5T", [](const VtScreen& s) { EXPECT_EQ(row_text(s, 0), "abcdefgh"); },
       abc, 8, 4},
  });
}

// Lines reach the scrollback only from the main screen and only when the scroll region starts at
// row 0; 30 line feeds on the alternate screen, or in a region from row 2, leave it empty.
TEST(VtModes, AlternateScreenAndModes) {
  run_cases({
      {"1049 twice keeps first main grid", csi + "?1049h" + "alt" + csi + "?1049h" + csi + "?1049l",
       [](const VtScreen& s) {
         // The second 1049h must not save again, or the alternate grid would replace the saved
         // "main". Leaving also empties the saved copy.
         EXPECT_EQ(row_text(s, 0), "main");
         EXPECT_FALSE(s.alt_active);
         EXPECT_FALSE(s.saved_main.has_value());
       }, "main"},
      {"1049 restores cursor", csi + "?1049h" + csi + "10;10H" + csi + "?1049l",
       [](const VtScreen& s) { expect_cursor(s, 0, 4); }, "main"},
      {"47 keeps cursor, region reset", csi + "3;9r" + csi + "2;5H" + csi + "?47h",
       [](const VtScreen& s) {
         // 47 leaves the cursor where it was, but the region 3;9 gives way to the full height.
         EXPECT_TRUE(s.alt_active);
         expect_cursor(s, 1, 4);
         EXPECT_EQ(s.scroll_bottom, 23u);
         EXPECT_EQ(row_text(s, 0), "");
       }, "main"},
      {"alt screen never reaches scrollback", csi + "?1049h" + std::string(30, '\n') + csi + "?1049l",
       [](const VtScreen& s) { EXPECT_TRUE(s.scrollback.empty()); }},
      {"region not at top never reaches scrollback", csi + "2;24r" + csi + "24;1H" + std::string(30, '\n'),
       [](const VtScreen& s) { EXPECT_TRUE(s.scrollback.empty()); }},
      {"simple flags", csi + "?1;25;2004h" + csi + "?25l",
       [](const VtScreen& s) {
         // One private sequence sets every mode it lists; the later ?25l undoes only the cursor's.
         EXPECT_TRUE(s.app_cursor_keys);
         EXPECT_FALSE(s.cursor_visible);
         EXPECT_TRUE(s.bracketed_paste);
       }},
      {"IRM via SM", csi + "1;4h", [](const VtScreen& s) { EXPECT_TRUE(s.insert_mode); }},
      {"origin mode homes to region", csi + "4;8r" + csi + "?6h",
       [](const VtScreen& s) { expect_cursor(s, 3, 0); }},
      {"ESC c keeps scrollback only", csi + "31m" + csi + "?1049h" + esc("]2;t\x07") + esc("c"),
       [](const VtScreen& s) {
         // The only scrollback line is the a that the two-row setup pushed off; the reset itself
         // adds none, though the main screen still held text.
         EXPECT_EQ(s.scrollback.size(), 1u);
         EXPECT_FALSE(s.alt_active);
         EXPECT_EQ(s.title, "");
         EXPECT_EQ(s.pen, VtAttrs{});
         EXPECT_EQ(s.screen_text(), "");
         expect_cursor(s, 0, 0);
       }, "a\r\nb\r\nc", 10, 2},
  });
}

}  // namespace
}  // namespace calv
