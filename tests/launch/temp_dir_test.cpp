// The private temporary folder: created 0700 under TMPDIR, refused when someone else planted
// the name, and its start-up clean-up by age that never follows a link.
#include "launch/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace calv {
namespace {

// Exercises the private temporary folder and its clean-up against real directories, links and
// modes. Before each test the fixture makes a fresh base directory and points TMPDIR at it, so the
// calls under test resolve to `folder` inside it. The tests then plant or age entries through
// shell commands, call the function and inspect what is left on disk. `base` and `folder` are the
// shared state, and TearDown deletes the whole tree.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/calv_tmpdir_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    base = tmpl;
    ::chmod(base.c_str(), 01777);  // like /tmp: another user may plant names here
    ::setenv("TMPDIR", base.c_str(), 1);
    // Only the expected path is computed, for example Calvanesse-1000 for uid 1000. The folder
    // must not exist yet, since some tests plant something else under that name.
    folder = base / ("Calvanesse-" + std::to_string(::geteuid()));
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  static int sh(const std::string& cmd) { return std::system(cmd.c_str()); }
  // With -h, touch dates a link itself and not its target. Paths are put in single quotes, so they
  // must not contain one. A failed ASSERT leaves only this helper; the calling test goes on.
  static void age(const fs::path& p, const char* ago) {
    ASSERT_EQ(sh("touch -h -d '" + std::string(ago) + "' '" + p.string() + "'"), 0) << p;
  }
  // lstat reports a planted link as a link. The result includes the file type bits, so callers
  // mask with 07777 to compare permissions alone.
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
  }
  fs::path base;
  fs::path folder;
};

TEST_F(TempDirTest, CreatedPrivateUnderTmpdir) {
  // Under this mask a plain mkdir with mode 0700 would give 0500, so the 0700 expected below
  // cannot come from mkdir alone.
  const mode_t old = ::umask(0277);  // would leave the owner without write access
  auto dir = app_temp_dir();
  ::umask(old);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, folder.string());
  EXPECT_EQ(mode_of(folder) & 07777, 0700u);
  // The second call meets an existing folder and must accept it as its own.
  auto again = app_temp_dir();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *dir);

  // Missing parents of TMPDIR are made; a trailing slash does not double.
  ::setenv("TMPDIR", (base / "a" / "b/").c_str(), 1);
  auto nested = app_temp_dir();
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(*nested, (base / "a" / "b" / folder.filename()).string());
  EXPECT_TRUE(fs::is_directory(*nested));

  ::unsetenv("TMPDIR");
  EXPECT_EQ(app_temp_dir_path(), "/tmp/" + folder.filename().string());
}

// Whatever someone else put under the name is refused with its reason, nothing inside it is
// removed and nothing is changed on it.
TEST_F(TempDirTest, PlantedNamesAreRefused) {
  const fs::path elsewhere = base / "elsewhere";
  fs::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  struct Case {
    const char* what;
    std::string plant;   // shell command creating `folder` (as $F) and an old web-old inside
    const char* reason;  // part of the error text
  };
  const Case cases[] = {
      {"another user's folder",
       "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'mkdir -m 700 \"$F\" && mkdir \"$F/web-old\"'",
       "il appartient à un autre utilisateur (uid 65534)"},
      {"a link to our own folder", "mkdir -p \"$E/web-old\" && ln -s \"$E\" \"$F\"", "ce n'est pas un dossier"},
      {"a file", "touch \"$F\"", "ce n'est pas un dossier"},
      {"our folder open to others", "mkdir -m 755 \"$F\" && mkdir \"$F/web-old\"", "au lieu de 0700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Switching to uid 65534 needs root, so other users skip this case.
    if (std::string(c.what) == "another user's folder" && ::geteuid() != 0) continue;
    ASSERT_EQ(sh("export F='" + folder.string() + "' E='" + elsewhere.string() + "'; " + c.plant), 0);
    // For the link case the first path already resolves through the link; for the plain file
    // neither path exists.
    const fs::path inner = fs::exists(folder / "web-old") ? folder / "web-old" : elsewhere / "web-old";
    const mode_t before = mode_of(folder);
    if (fs::exists(inner)) age(inner, "2 hours ago");

    auto dir = app_temp_dir();
    ASSERT_FALSE(dir);
    EXPECT_NE(dir.error().find("Dossier temporaire " + folder.string() + " refusé : "), std::string::npos)
        << dir.error();
    EXPECT_NE(dir.error().find(c.reason), std::string::npos) << dir.error();

    // An age limit of zero makes the two-hour-old entry eligible, so its survival comes from the
    // refusal and not from its age.
    clean_rdp_temp_files(std::chrono::seconds(0));
    if (std::string(c.what) != "a file") {
      EXPECT_TRUE(fs::exists(inner)) << inner;
    }
    EXPECT_EQ(mode_of(folder), before);

    // rm removes a planted link but not its target, so the entry in `elsewhere` is deleted
    // separately before the next case.
    sh("rm -rf '" + folder.string() + "' '" + (elsewhere / "web-old").string() + "'");
  }
}

TEST_F(TempDirTest, CleanUpByAgeWithoutFollowingLinks) {
  ASSERT_TRUE(app_temp_dir());
  // Outside the folder: what links point at, which must survive.
  const fs::path outside = base / "outside";
  fs::create_directories(outside / "sub");
  std::ofstream(outside / "keep.txt") << "x";
  std::ofstream(outside / "sub" / "keep2.txt") << "y";

  fs::create_directories(folder / "web-61" / "Default");
  std::ofstream(folder / "web-61" / "Default" / "Cookies") << "c";
  fs::create_symlink(outside / "keep.txt", folder / "web-61" / "link-to-file");
  fs::create_directory_symlink(outside / "sub", folder / "web-61" / "link-to-dir");
  fs::create_directory(folder / "web-59");
  std::ofstream(folder / "rdp-61.rdp") << "r";
  std::ofstream(folder / "rdp") << "r";
  std::ofstream(folder / "x-rdp-61") << "r";
  std::ofstream(folder / "Web-61") << "r";
  fs::create_directory_symlink(outside, folder / "web-x");
  std::ofstream(folder / "rdp-future") << "r";

  // Ageing comes after filling, because adding an entry to a directory renews its modification
  // time.
  for (const char* name : {"web-61", "rdp-61.rdp", "rdp", "x-rdp-61", "Web-61", "web-x"})
    age(folder / name, "61 minutes ago");
  age(folder / "web-59", "59 minutes ago");
  age(folder / "rdp-future", "tomorrow");

  // The limit is 60 minutes: entries aged 61 go, the one aged 59 stays.
  clean_rdp_temp_files(std::chrono::seconds(3600));

  // symlink_status also sees a dangling link, which a plain exists would report as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "web-61")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "rdp-61.rdp")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "web-x")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "rdp-future")));
  EXPECT_TRUE(fs::is_directory(folder / "web-59"));
  // Old enough, but the name lacks the dash; the next two fail on prefix position and letter case.
  EXPECT_TRUE(fs::exists(folder / "rdp"));
  EXPECT_TRUE(fs::exists(folder / "x-rdp-61"));
  EXPECT_TRUE(fs::exists(folder / "Web-61"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(outside / "sub" / "keep2.txt"));
  EXPECT_TRUE(fs::is_directory(outside));
  EXPECT_EQ(mode_of(folder) & 07777, 0700u);
}

TEST_F(TempDirTest, StartUpThreadCleans) {
  ASSERT_TRUE(app_temp_dir());
  fs::create_directory(folder / "web-old");
  age(folder / "web-old", "2 hours ago");
  start_temp_cleanup();
  // Clean-up may finish after the call returns, so the loop polls and gives up after 60 seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fs::exists(folder / "web-old") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(folder / "web-old"));
}

}  // namespace
}  // namespace calv
