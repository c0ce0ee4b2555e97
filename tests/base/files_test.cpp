// Replacing a file through a temporary sibling when something was left under the temporary
// name or under the target's, reading without blocking, and following the data file's links.
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;
using namespace calv;

namespace {

// A fresh folder for one test or one case, removed with the object. mkdtemp fills in the X's in
// place, so the template has to be a writable string. Without a folder nothing can be tested,
// hence the abort.
struct Dir {
  fs::path path;
  Dir() {
    std::string tmpl = (fs::temp_directory_path() / "calv-files-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~Dir() { fs::remove_all(path); }
  fs::path operator/(const std::string& name) const { return path / name; }
};

// A file that cannot be opened reads as an empty string, so comparing with known content also
// shows that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& p, const std::string& bytes) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // caller goes on.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// lstat describes a link itself and not what it points to, which is how the tests tell a real file
// from a link to one.
struct stat lstat_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st;
}

}  // namespace

// Each case plants something under the temporary name, then replaces the target. Writing through a
// link would change "victime" or create "absent", and opening a pipe for writing would wait for a
// reader. Leftovers are cleared away first, except a folder with content, which makes the call
// fail.
TEST(ReplaceFile, WhateverWasLeftUnderTheTemporaryNameIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(const Dir&, const fs::path& tmp)> plant;
    const char* error;  // nullptr: the replacement succeeds
  };
  const Case cases[] = {
      {"nothing", [](const Dir&, const fs::path&) {}, nullptr},
      {"stale file of a crashed run", [](const Dir&, const fs::path& t) { put(t, "moitié"); },
       nullptr},
      {"named pipe", [](const Dir&, const fs::path& t) { ASSERT_EQ(::mkfifo(t.c_str(), 0666), 0); },
       nullptr},
      {"link to a victim",
       [](const Dir& d, const fs::path& t) { fs::create_symlink(d / "victime", t); }, nullptr},
      {"dangling link", [](const Dir& d, const fs::path& t) { fs::create_symlink(d / "absent", t); },
       nullptr},
      {"empty folder", [](const Dir&, const fs::path& t) { fs::create_directory(t); }, nullptr},
      {"folder with content",
       [](const Dir&, const fs::path& t) {
         fs::create_directory(t);
         put(t / "dedans", "x");
       },
       "Directory not empty (os error 39)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so what one case planted cannot affect the next.
    Dir d;
    const fs::path target = d / "donnees.json", tmp = d / "donnees.tmp";
    put(target, "ancien");
    put(d / "victime", "intact");
    c.plant(d, tmp);
    // Under this umask a file created with 0600 would come out as 0400, so finding 0600 below
    // shows that the mode was set explicitly. The umask belongs to the whole process and is put
    // back before any check can leave the test.
    const mode_t saved = ::umask(0277);  // the mode must not depend on the umask
    auto r = replace_file(target, tmp, "nouveau");
    ::umask(saved);
    EXPECT_EQ(slurp(d / "victime"), "intact");
    EXPECT_FALSE(fs::exists(d / "absent"));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(slurp(target), "ancien");
      EXPECT_TRUE(fs::exists(tmp / "dedans"));  // someone else's folder is left alone
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(slurp(target), "nouveau");
      EXPECT_TRUE(S_ISREG(lstat_of(target).st_mode));
      EXPECT_EQ(lstat_of(target).st_mode & 07777, 0600u);
      // symlink_status does not follow links. A plain exists would call a dangling link absent and
      // miss one left behind.
      EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
    }
  }
}

TEST(ReplaceFile, TargetEntryIsReplacedNotFollowedAndFailuresLeaveNoTemporary) {
  Dir d;
  put(d / "victime", "intact");
  // A link under the target's name is replaced by the new file; its target is untouched.
  fs::create_symlink(d / "victime", d / "copie.json");
  ASSERT_TRUE(replace_file(d / "copie.json", d / "copie.tmp", "neuf"));
  EXPECT_TRUE(S_ISREG(lstat_of(d / "copie.json").st_mode));
  EXPECT_EQ(slurp(d / "copie.json"), "neuf");
  EXPECT_EQ(slurp(d / "victime"), "intact");
  // So is a named pipe (opening it would wait for a reader for ever).
  ASSERT_EQ(::mkfifo((d / "tube.json").c_str(), 0600), 0);
  ASSERT_TRUE(replace_file(d / "tube.json", d / "tube.tmp", "neuf"));
  EXPECT_EQ(slurp(d / "tube.json"), "neuf");

  struct Failure {
    const char* name;
    fs::path target, tmp;
    const char* error;
  };
  // The folder has content so that the check after the loop can show it was left as it was.
  fs::create_directory(d / "dossier");
  put(d / "dossier" / "f", "x");
  const Failure failures[] = {
      {"target is a folder", d / "dossier", d / "dossier.tmp", "Is a directory (os error 21)"},
      {"missing folder", d / "absent" / "f", d / "absent" / "f.tmp",
       "No such file or directory (os error 2)"},
      {"NUL in the name", fs::path(std::string("a\0b", 3)), d / "a.tmp",
       "file name contained an unexpected NUL byte"},
  };
  // Whatever the failure, nothing may remain under the temporary name.
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    auto r = replace_file(f.target, f.tmp, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), f.error);
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.tmp)));
  }
  EXPECT_EQ(slurp(d / "dossier" / "f"), "x");
  // Content in pieces is written one after the other.
  const std::string_view pieces[] = {"{\"a\": \"", "QUJD", "\"}"};
  // This overload takes an array of pieces. They are joined with nothing between them, so the
  // three make one JSON text.
  ASSERT_TRUE(replace_file(d / "pieces.json", d / "pieces.tmp", pieces));
  EXPECT_EQ(slurp(d / "pieces.json"), "{\"a\": \"QUJD\"}");
}

TEST(ReadWholeFile, NamedPipeDoesNotWait) {
  Dir d;
  ASSERT_EQ(::mkfifo((d / "tube").c_str(), 0600), 0);
  // Without a writer the pipe reads as empty at once; the test would hang otherwise.
  auto r = read_whole_file(d / "tube");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->view(), "");
}

TEST(ResolveFinalLink, FollowsChainsAndRelativeLinksToTheEnd) {
  Dir d;
  fs::create_directories(d / "sync" / "sub");
  put(d / "sync" / "sub" / "donnees.json", "x");
  // The link text is relative, so it must be joined to the folder that holds the link and not to
  // the working directory.
  fs::create_symlink("sync/sub/donnees.json", d / "lien1");  // relative to the link's folder
  fs::create_symlink(d / "lien1", d / "lien2");
  fs::create_symlink("../absent.json", d / "sync" / "pendant");  // not there yet
  // The two links point at each other and have no end. The expected result is the path the search
  // started from.
  fs::create_symlink("boucle-b", d / "boucle-a");
  fs::create_symlink("boucle-a", d / "boucle-b");
  struct Case {
    fs::path from, to;
  } cases[] = {
      {d / "sync" / "sub" / "donnees.json", d / "sync" / "sub" / "donnees.json"},
      {d / "lien1", d / "sync/sub/donnees.json"},
      {d / "lien2", d / "sync/sub/donnees.json"},
      {d / "sync" / "pendant", d / "sync" / "../absent.json"},
      {d / "absent", d / "absent"},
      {d / "boucle-a", d / "boucle-a"},
  };
  // Paths are compared as text, part by part, so "sync/../absent.json" must come back with its
  // ".." still in it. "lien2" takes two steps, through "lien1", to reach the file.
  for (const auto& c : cases) EXPECT_EQ(resolve_final_link(c.from), c.to) << c.from;
}
