// The terminal text log: its filter (escape sequences, controls, line endings, state kept
// across chunks) and its file (header, trailer, mode, links).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/record/record_files.hpp"

#include "base/clock.hpp"
#include "session/record/term_log.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::slurp;

// One filter takes all the chunks, so an unfinished sequence or a pending CR carries from one to
// the next. Each call starts with a fresh filter.
std::string run(std::vector<std::string_view> chunks) {
  TermLogFilter f;
  std::string out;
  for (std::string_view c : chunks) out += f.filter(c);
  return out;
}

TEST(TermLogFilter, Table) {
  struct Case {
    const char* what;
    std::vector<std::string_view> chunks;
    std::string expect;
  };
  // A CR is held until the next byte settles it: before LF it gives one line end, before text it
  // breaks the line, and after a LF, at the start or at the end of the log it gives nothing. A
  // backspace removes only text of its own chunk, so "ab" then "\bc" gives "abc". An ESC inside a
  // string ends it only when a backslash follows. Some literals are written in two pieces because
  // a hex escape would otherwise swallow the next digit or letter.
  const Case cases[] = {
      {"CR LF", {"ls -l\r\n"}, "ls -l\n"},
      {"progress across chunks", {"50 %\r75 %\r", "100 %\n"}, "50 %\n75 %\n100 %\n"},
      {"colours", {"\x1b[31mrouge\x1b[0m normal"}, "rouge normal"},
      {"title ended by bell", {"a\x1b]0;titre\x07z"}, "az"},
      {"title ended by ST, split", {"a\x1b]0;ti", "tre\x1b", "\\z"}, "az"},
      {"ESC inside a string that is not ST", {"\x1b]0;a\x1bxb\x07z"}, "z"},
      {"backspaces", {"abc\b\bd"}, "ad"},
      {"backspace first in a chunk", {"ab", "\bc"}, "abc"},
      {"charset selection", {"\x1b(Bok"}, "ok"},
      {"two-byte escape", {"\x1b" "7ok\x1b" "8"}, "ok"},
      {"CSI with controls inside", {"\x1b[1\n2mX"}, "X"},
      {"UTF-8 passes", {"Élise à l'été ✓"}, "Élise à l'été ✓"},
      {"other controls and DEL dropped", {"a\x01\x07\x7f" "b\tc"}, "ab\tc"},
      {"CR after LF adds nothing", {"a\n\rb"}, "a\nb"},
      {"CR at start of log", {"\rb"}, "b"},
      {"CR pending at the end", {"a\r"}, "a"},
      {"CSI split after ESC", {"x\x1b", "[32my"}, "xy"},
      {"DCS string", {"\x1bPq#0;2\x1b\\ok"}, "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.chunks), c.expect) << c.what;
}

TEST(TermLogFilter, StateCarriesAcrossEverySplit) {
  // Without backspaces (which act only within their chunk), the result does not depend on
  // where the output was cut.
  const std::string text = "\x1b]0;titre\x1b\\\x1b[1;31mA\x1b[0m\r\n50 %\r75 %\r\x1b(B100 %\r\nfin";
  // The uncut result is checked against fixed text first, so the comparisons below rest on a known
  // answer. The cuts at 0 and at the full size also pass an empty chunk.
  const std::string whole = run({text});
  EXPECT_EQ(whole, "A\n50 %\n75 %\n100 %\nfin");
  for (std::size_t k = 0; k <= text.size(); ++k)
    EXPECT_EQ(run({std::string_view(text).substr(0, k), std::string_view(text).substr(k)}), whole) << k;
}

TEST(TermLog, HeaderBodyTrailerAndSharedSecond) {
  TempDir dir;
  FakeClock clock(1709644029, 3600);  // 14:07:09 local
  // The folder "journaux" does not exist yet; open creates it.
  auto log = TermLog::open(dir.path / "journaux", "Serveur: web", "10.0.0.5:2222", clock);
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(log->path().filename(), "2024-03-05_14-07-09_Serveur__web.log");
  struct stat st {};
  ASSERT_EQ(::stat(log->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  log->write("\x1b[32mok\x1b[0m\r\n");
  log->write("");
  // Same name, same second: the second session appends to the same file.
  auto again = TermLog::open(dir.path / "journaux", "Serveur: web", "autre", clock);
  ASSERT_TRUE(again);
  // Both logs are still open, so both trailers show 14:07:09 plus 75 s, which is 14:08:24.
  clock.advance(std::chrono::seconds(75));
  log->close();
  log->close();  // once only
  again->close();
  // The second header follows "ok", so opening again neither truncates the file nor overtakes
  // earlier writes. The two trailers come from the two logs: the repeated close adds none.
  EXPECT_EQ(slurp(log->path()),
            "=== Serveur: web — 10.0.0.5:2222 — début 05/03/2024 14:07:09 ===\n"
            "ok\n"
            "=== Serveur: web — autre — début 05/03/2024 14:07:09 ===\n"
            "\n=== fin 05/03/2024 14:08:24 ===\n"
            "\n=== fin 05/03/2024 14:08:24 ===\n");
}

TEST(TermLog, NeverFollowsAPlantedLink) {
  TempDir dir;
  FakeClock clock(1709644029, 0);
  const fs::path victim = dir.path / "victime.txt";
  // The unnamed stream is destroyed at the end of the statement, which puts the text on disk
  // before the log is opened.
  std::ofstream(victim) << "intact\n";
  fs::create_directories(dir.path / "logs");
  // With no offset the local time is 13:07:09, so the link sits at exactly the path that open will
  // pick.
  fs::create_symlink(victim, dir.path / "logs" / "2024-03-05_13-07-09_s.log");
  auto log = TermLog::open(dir.path / "logs", "s", "t", clock);
  ASSERT_FALSE(log);
  // Error 40 is ELOOP on Linux, the answer to opening a symbolic link without following it.
  EXPECT_NE(log.error().find("os error 40"), std::string::npos) << log.error();
  EXPECT_EQ(slurp(victim), "intact\n");
}

TEST(TermLog, FolderThatCannotBeCreated) {
  TempDir dir;
  // A regular file stands where a parent folder is needed, so creating "sous" under it must fail,
  // and open reports that as an error.
  std::ofstream(dir.path / "fichier") << "x";
  auto log = TermLog::open(dir.path / "fichier" / "sous", "s", "t");
  ASSERT_FALSE(log);
  EXPECT_NE(log.error().find("os error"), std::string::npos) << log.error();
}

}  // namespace
}  // namespace calv
