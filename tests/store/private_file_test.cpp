/*
 * Checks the private-file writer and the whole-file reader on real files, comparing bytes, size,
 * mode and error text. The writer must leave mode 0600 on new and existing files alike, and both
 * must return failures as values. Each test has its own temporary folder and shares no files with
 * the others.
 */
#include "store/private_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_util.hpp"

using namespace calv;
using namespace calv::test;

TEST(WritePrivateFile, NarrowsModeAndReplacesContent) {
  TempDir dir;
  const auto p = dir / "f.json";
  // Far longer than the four bytes written next, so a missing truncation would leave a tail of x.
  write_file(p, std::string(100, 'x'));
  ::chmod(p.c_str(), 0644);
  ASSERT_TRUE(write_private_file(p, "neuf"));
  EXPECT_EQ(read_file(p), "neuf");
  EXPECT_EQ(mode_of(p), 0600u);
}

TEST(WritePrivateFile, ZeroBytesCreatesOrTruncates) {
  TempDir dir;
  const auto fresh = dir / "fresh", old = dir / "old";
  write_file(old, "contenu");
  const mode_t saved = ::umask(0);  // mode must not depend on the umask
  ASSERT_TRUE(write_private_file(fresh, ""));
  ::umask(saved);
  ASSERT_TRUE(write_private_file(old, ""));
  for (const auto& p : {fresh, old}) {
    EXPECT_EQ(fs::file_size(p), 0u);
    EXPECT_EQ(mode_of(p), 0600u);
  }
}

TEST(WritePrivateFile, ReportsTheSystemError) {
  TempDir dir;
  auto missing = write_private_file(dir / "absent" / "f", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto folder = write_private_file(dir.path(), "x");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
  // The explicit length keeps the NUL inside the path, which a C string call would cut to "a".
  auto nul = write_private_file(fs::path(std::string("a\0b", 3)), "x");
  ASSERT_FALSE(nul);
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(ReadWholeFile, ReadsBytesAndRefusesFolders) {
  TempDir dir;
  // An embedded NUL and a byte that is not valid UTF-8 must both come back unchanged.
  std::string bytes("a\0b\xff", 4);
  write_file(dir / "f", bytes);
  auto r = read_whole_file(dir / "f");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->view(), bytes);
  auto d = read_whole_file(dir.path());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().err, EISDIR);
  EXPECT_EQ(d.error().text, "Is a directory (os error 21)");
  auto m = read_whole_file(dir / "none");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().err, ENOENT);
}
