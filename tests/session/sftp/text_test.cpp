/*
 * Checks the text side of the sftp driver on literal strings, without a session or a child
 * process. The cases follow the client's output: quoting what is sent, deciding which lines to
 * keep, splitting an answer into lines and folder, then parsing, sorting and displaying the
 * entries. Many inputs are names that could be mistaken for protocol lines or escape a folder, so
 * the expected values fix what is refused as much as what is accepted.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "session/sftp/sftp_text.hpp"

namespace calv {
namespace {

TEST(SftpQuote, EscapesBackslashAndQuoteOnly) {
  EXPECT_EQ(sftp_quote(R"(a"b\c)"), R"("a\"b\\c")");
  // Characters such as the star and the leading dash of an option pass through unchanged; the
  // surrounding quotes are still added, even for an empty string.
  EXPECT_EQ(sftp_quote("st*r -x é"), "\"st*r -x é\"");
  EXPECT_EQ(sftp_quote(""), "\"\"");
}

TEST(SftpKeepLine, ListingProgressAndBlankAreDropped) {
  struct Case {
    const char* line;
    bool kept;
  } cases[] = {
      {"-rw-r--r--    ? root root 0 Dec 17 06:35 a", false},
      {"drwxr-xr-x    ? root root 0 Dec 17 06:35 d", false},
      {"lrwxrwxrwx 1 u g 3 Dec 17 06:35 l -> x", false},
      {"-rw-r--r--", true},  // too short for a listing line
      {"Fetching /a to /b", false},
      {"Fetching ", false},
      {"Uploading /a to /b", false},
      {"Retrieving /srv/d", false},
      {"Entering /home/u/d/", false},
      {"Resuming upload of x", false},
      {"Removing /srv/x", false},
      {"   ", false},
      {"", false},
      {"stat remote: No such file or directory", true},
      {"Couldn't remove directory: Failure", true},
      {"dir: not here", true},
  };
  for (const Case& c : cases) EXPECT_EQ(sftp_keep_line(c.line), c.kept) << c.line;
}

TEST(SftpLsLine, FieldsNameAndRefusals) {
  // Runs of spaces separate fields, and spaces around the name are trimmed while the one inside it
  // stays.
  auto e = parse_sftp_ls_line("-rw-r--r--    1 user  group     1536 Dec 17 06:35   my file.txt  ");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "my file.txt");
  EXPECT_EQ(e->size, 1536u);
  EXPECT_EQ(e->date, "Dec 17 06:35");
  EXPECT_FALSE(e->is_dir);

  // A size that is not a number, or one too large for 64 bits, yields 0 and the entry is still
  // accepted; it is not clamped to the maximum.
  EXPECT_EQ(parse_sftp_ls_line("-rw-r--r-- 1 u g abc Dec 17 2025 x")->size, 0u);
  EXPECT_EQ(parse_sftp_ls_line("-rw-r--r-- 1 u g +42 Dec 17 2025 x")->size, 42u);
  EXPECT_EQ(parse_sftp_ls_line("-rw-r--r-- 1 u g 99999999999999999999999 Dec 17 2025 x")->size, 0u);
  EXPECT_TRUE(parse_sftp_ls_line("drwxr-xr-x 2 u g 4096 Dec 17 06:35 d")->is_dir);
  // For a link, only a trailing slash on the name marks it as a folder.
  EXPECT_TRUE(parse_sftp_ls_line("lrwxrwxrwx 1 u g 7 Dec 17 06:35 link/")->is_dir);
  EXPECT_FALSE(parse_sftp_ls_line("lrwxrwxrwx 1 u g 7 Dec 17 06:35 link")->is_dir);

  // Refused in turn: the two dot entries, lines that stop before a name, an unknown type letter, a
  // mode string that is too short, and text that is no listing line.
  for (const char* bad : {"drwxr-xr-x 2 u g 4096 Dec 17 06:35 .", "drwxr-xr-x 2 u g 4096 Dec 17 06:35 ..",
                          "-rw-r--r-- 1 u g 0 Dec 17 06:35", "-rw-r--r-- 1 u g 0 Dec 17", "xrw-r--r-- 1 u g 0 Dec 17 06:35 n",
                          "-rw-r--r 1 u g 0 Dec 17 06:35 n", "Remote working directory: /", ""})
    EXPECT_FALSE(parse_sftp_ls_line(bad)) << bad;
}

TEST(SftpAnswer, LastFolderLineIsTheAnswer) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> kept;
    std::optional<std::string> cwd;
  };
  const Case cases[] = {
      {{"-rw-r--r-- 1 u g 0 Dec 17 06:35 n", "Remote working directory: /srv"},
       {"-rw-r--r-- 1 u g 0 Dec 17 06:35 n"},
       "/srv"},
      // The client's repeats of the three lines sent are left out; a repeat inside the
      // listing is a name's rest and stays.
      {{"sftp> ls -la", "-rw-r--r-- 1 u g 0 Dec 17 06:35 b", "sftp> pwd", "sftp> pwd",
        "Remote working directory: /srv", "sftp> !echo M"},
       {"-rw-r--r-- 1 u g 0 Dec 17 06:35 b", "sftp> pwd"},
       "/srv"},
      {{"sftp> ls -la", "sftp> !echo N"}, {"sftp> !echo N"}, std::nullopt},
      // A name's line break made the first; the last is pwd's.
      {{"-rw-r--r-- 1 u g 0 Dec 17 06:35 a", "Remote working directory: /fake", "Remote working directory: /srv"},
       {"-rw-r--r-- 1 u g 0 Dec 17 06:35 a", "Remote working directory: /fake"},
       "/srv"},
      // A folder name with a line break keeps its rest.
      {{"Remote working directory: /a", "b"}, {}, "/a\nb"},
      {{"Couldn't canonicalize: No such file"}, {"Couldn't canonicalize: No such file"}, std::nullopt},
      {{}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The marker is M, so in the third case the repeat of the ls command goes but "sftp> !echo N"
    // stays as an ordinary line. In the second case only one of the two pwd repeats is removed.
    SftpAnswer a = split_sftp_answer(c.lines, "ls -la", "M");
    EXPECT_EQ(a.lines, c.kept);
    EXPECT_EQ(a.cwd, c.cwd);
  }
}

TEST(SftpListing, NamesWithControlCharactersAreLeftOut) {
  // A line that does not parse is a message before the first entry, but belongs to the preceding
  // name after it. That is why "Can't ls" is reported while "more" disappears along with its
  // entry.
  const SftpListing l = parse_sftp_listing({
      "Can't ls: \"/x\" not found",
      "drwxr-xr-x 2 u g 4096 Dec 17 06:35 .",
      "-rw-r--r-- 1 u g 1 Dec 17 06:35 a",  // "a\nRemote…\nmore": both rest lines go with it
      "Remote working directory: /fake",
      "more",
      "-rw-r--r-- 1 u g 1 Dec 17 06:35 t\tab",
      "-rw-r--r-- 1 u g 1 Dec 17 06:35 ok",
      "-rw-r--r-- 1 u g 1 Dec 17 06:35 last",  // "last\n": an empty rest
      "",
  });
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].name, "ok");
  // Entries are counted, not lines: "a" with its two rest lines is one, the name with a tab is the
  // second, "last" the third. The dot entry is skipped without being counted.
  EXPECT_EQ(l.dropped, 3u);
  EXPECT_EQ(l.messages, (std::vector<std::string>{"Can't ls: \"/x\" not found"}));
}

TEST(SftpListing, FoldersFirstThenCaseInsensitiveStable) {
  std::vector<SftpEntry> v = {{"b.txt", "", 0, false}, {"Archive", "", 0, true}, {"a.txt", "", 0, false},
                              {"c", "", 0, true}};
  sort_sftp_listing(v);
  std::vector<std::string> names;
  for (auto& e : v) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Archive", "c", "a.txt", "b.txt"}));

  // Equal keys keep their listing order; Unicode lower-casing, then bytes.
  std::vector<SftpEntry> w = {{"Émile", "1", 0, false}, {"émile", "2", 0, false}, {"zed", "", 0, false},
                              {"ÉCOLE", "", 0, false}};
  sort_sftp_listing(w);
  // Lower-cased É starts with byte 0xC3, above the 0x7A of z, so "zed" comes first; "école" then
  // precedes "émile" because c is below m. The two spellings of "émile" have equal keys, and their
  // dates 1 and 2 show that the input order survived.
  EXPECT_EQ(w[0].name, "zed");
  EXPECT_EQ(w[1].name, "ÉCOLE");
  EXPECT_EQ(w[2].date, "1");
  EXPECT_EQ(w[3].date, "2");
}

TEST(SftpNames, PlainComponentAndControlCharacters) {
  // Three dots form an ordinary name; only "." and ".." are special. Quotes and backslashes are
  // allowed too, since quoting deals with them.
  for (const char* ok : {"a", "a b", "-x", "é", "a\"b\\c", "...", ".hidden"}) EXPECT_TRUE(is_plain_file_name(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../x", "/etc/x", "a/b", "a\nb", "a\x7f", "\x1b[31m"})
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
  // The explicit length keeps the NUL inside the view; built from a plain C string it would end
  // after "a" and be accepted.
  EXPECT_FALSE(is_plain_file_name(std::string_view("a\0b", 3)));
  EXPECT_TRUE(has_control_char("x\ny"));
  EXPECT_TRUE(has_control_char("\t"));
  // The UTF-8 bytes of accented letters must not be taken for control characters.
  EXPECT_FALSE(has_control_char("é ü"));
  EXPECT_EQ(printable_name("a\nb\x1b"), "a?b?");
}

TEST(SftpSize, Units) {
  // The unit is chosen from the byte count before rounding. Ko is cut to a whole number, so
  // 1048575 bytes, just under 1024 Ko, shows 1023; Mo is rounded to one decimal, so one byte below
  // 1 Go shows 1024.0 Mo.
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 o"},           {1023, "1023 o"},        {1024, "1 Ko"},
               {1048575, "1023 Ko"}, {1048576, "1.0 Mo"},     {1610612736, "1.5 Go"},
               {1073741823, "1024.0 Mo"}, {1073741824, "1.0 Go"}};
  for (const Case& c : cases) EXPECT_EQ(format_sftp_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace calv
