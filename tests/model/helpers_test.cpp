// split_args, remove_whitespace, record times, xdg_user_dir (with the real xdg-user-dir
// program) and parse_mac.
#include "model/helpers.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace calv {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// ---- split_args -----------------------------------------------------------------------

TEST(SplitArgs, Table) {
  struct Case {
    const char* text;
    Args want;
  } cases[] = {
      {"", {}},
      {" \t\r\n\v\f ", {}},
      {"a 'b c'", {"a", "b c"}},
      {"  a   b  ", {"a", "b"}},
      {"\"\"", {""}},
      {"'' \"\"", {"", ""}},
      {"x\"y\"", {"xy"}},
      {"''x", {"x"}},
      {"--opt=\"a b\"c d", {"--opt=a bc", "d"}},
      // No escapes: the backslash stays and the space still splits.
      {"a\\ b", {"a\\", "b"}},
      {"'a\\'", {"a\\"}},
      // The other quote character is ordinary inside a quote.
      {"\"it's\"", {"it's"}},
      {"'say \"hi\"'", {"say \"hi\""}},
      // An open quote runs to the end, spaces included.
      {"a 'b c  ", {"a", "b c  "}},
      {"\"", {""}},
      // Unicode white space separates; other format characters do not.
      {"a\u00A0b\u3000c\u2003d", {"a", "b", "c", "d"}},
      {"a\u0085b\u2028c\u1680d\u202Fe", {"a", "b", "c", "d", "e"}},
      {"a\u200Bb", {"a\u200Bb"}},
      {"a\uFEFFb", {"a\uFEFFb"}},
      {"'a\u00A0b'", {"a\u00A0b"}},
      {"caf\u00E9 \u00E0", {"caf\u00E9", "\u00E0"}},
      // Bytes that are not UTF-8 are kept, never split or dropped.
      {"a\xff b\xc3", {"a\xff", "b\xc3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_args(c.text), c.want) << "text: " << c.text;
}

// ---- remove_whitespace ----------------------------------------------------------------

TEST(RemoveWhitespace, Table) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"", ""},
      {"123 456 789", "123456789"},
      {"123-456-789", "123456789"},
      {" 1 2-3 - ", "123"},
      {"\t1\n2\r3\v4\f5", "12345"},
      {"123\u00A0456", "123456"},
      {"1\u20032\u30003\u20284\u00855", "12345"},
      // Not White_Space: they stay, as do other dashes.
      {"1\uFEFF2", "1\uFEFF2"},
      {"1\u200B2", "1\u200B2"},
      {"1\u20102\u20133\u22124", "1\u20102\u20133\u22124"},
      {"\u00E9t\u00E9", "\u00E9t\u00E9"},
      {"a\xff-b", "a\xff" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_whitespace(c.text), c.want) << "text: " << c.text;
}

// ---- now_local_timestamp ----------------------------------------------------------------

TEST(NowLocalTimestamp, IsTheClockInWholeSeconds) {
  FakeClock fake(1'234'567'890);
  EXPECT_EQ(now_local_timestamp(fake), 1'234'567'890);
  fake.advance(std::chrono::milliseconds(1999));
  EXPECT_EQ(now_local_timestamp(fake), 1'234'567'891);

  // The system clock itself: time() reads a coarser clock that may lag it by a tick.
  auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  std::int64_t before = seconds();
  std::int64_t now = now_local_timestamp();
  std::int64_t after = seconds();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

// ---- format_local_time ----------------------------------------------------------------

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::int64_t at(std::int64_t y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return days_from_civil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
}

class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  static void use_zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalTime, InUtc) {
  use_zone("UTC0");
  struct Case {
    std::int64_t seconds;
    const char* want;
  } cases[] = {
      {0, "01/01/1970 00:00"},
      {59, "01/01/1970 00:00"},  // seconds are not shown
      {-1, "31/12/1969 23:59"},
      {at(2024, 2, 29, 13, 7, 42), "29/02/2024 13:07"},
      {at(9999, 12, 31, 23, 59), "31/12/9999 23:59"},
      {at(10000, 1, 1), "01/01/+10000 00:00"},
      {at(0, 1, 1), "01/01/0000 00:00"},
      {at(-1, 6, 15, 8, 30), "15/06/-0001 08:30"},
      {at(262142, 12, 31, 23, 59, 59), "31/12/+262142 23:59"},
      {at(-262143, 1, 1), "01/01/-262143 00:00"},
      // Outside the supported calendar.
      {at(262143, 1, 1), "-"},
      {at(-262143, 1, 1) - 1, "-"},
      {INT64_MAX, "-"},
      {INT64_MIN, "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_local_time(c.seconds), c.want) << c.seconds;
}

TEST_F(LocalTime, InCentralEuropeanTime) {
  // A POSIX rule, so the test needs no time-zone database.
  use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(format_local_time(0), "01/01/1970 01:00");
  EXPECT_EQ(format_local_time(at(2024, 7, 1, 12, 0)), "01/07/2024 14:00");  // summer time
  EXPECT_EQ(format_local_time(at(2024, 12, 31, 23, 30)), "01/01/2025 00:30");
  EXPECT_EQ(format_local_time(at(2024, 3, 31, 1, 0)), "31/03/2024 03:00");  // the change itself
}

// ---- xdg_user_dir ---------------------------------------------------------------------

// A temporary HOME with a user-dirs.dirs, and the environment put back afterwards.
class XdgUserDir : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "PATH", "XDG_CONFIG_HOME", "CALV_FAKE_XDG"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    root_ = fs::temp_directory_path() / ("calv-xdg-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    home_ = (root_ / "home").string();
    fs::create_directories(root_ / "home" / ".config");
    std::ofstream(root_ / "home" / ".config" / "user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n"
           "XDG_MUSIC_DIR=\"$HOME/\"\n"
           "XDG_VIDEOS_DIR=\"$HOME//\"\n"
           "XDG_TEMPLATES_DIR=\"/srv/mod\xc3\xa8les\"\n"
           "XDG_PUBLICSHARE_DIR=\"/srv/bad\xff\"\n";
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    fs::remove_all(root_);
  }
  // Puts a stand-in xdg-user-dir first in PATH that prints $CALV_FAKE_XDG.
  void use_fake_program(const std::string& output) {
    fs::create_directories(root_ / "bin");
    auto script = root_ / "bin" / "xdg-user-dir";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$CALV_FAKE_XDG\"\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("PATH", ((root_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("CALV_FAKE_XDG", output.c_str(), 1);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  fs::path root_;
  std::string home_;
};

TEST_F(XdgUserDir, AsksTheRealProgram) {
  ASSERT_EQ(::access("/usr/bin/xdg-user-dir", X_OK), 0) << "xdg-user-dirs is a build package";
  EXPECT_EQ(xdg_user_dir("DOCUMENTS"), home_ + "/Mes documents");
  EXPECT_EQ(xdg_user_dir("TEMPLATES"), "/srv/mod\u00e8les");
  EXPECT_EQ(xdg_user_dir("PUBLICSHARE"), "/srv/bad\uFFFD");
  // The program's own default for the desktop.
  EXPECT_EQ(xdg_user_dir("DESKTOP"), home_ + "/Desktop");
  // Undefined folders and folders that are the home folder give HOME as it is written.
  EXPECT_EQ(xdg_user_dir("DOWNLOAD"), home_);
  EXPECT_EQ(xdg_user_dir("MUSIC"), home_);
  EXPECT_EQ(xdg_user_dir("VIDEOS"), home_);
  std::string slashed = home_ + "/";
  ::setenv("HOME", slashed.c_str(), 1);
  EXPECT_EQ(xdg_user_dir("DOWNLOAD"), slashed);
  EXPECT_EQ(xdg_user_dir("VIDEOS"), slashed);
  EXPECT_EQ(xdg_user_dir("DOCUMENTS"), home_ + "//Mes documents");
}

TEST_F(XdgUserDir, KeysThatAreNotFolderNamesNeverReachTheProgram) {
  // The program evaluates its argument as shell code; such a key would run a command.
  auto marker = root_ / "ran";
  std::string key = "X}$(touch " + marker.string() + ")${X";
  EXPECT_EQ(xdg_user_dir(key), home_);
  EXPECT_EQ(xdg_user_dir(""), home_);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(XdgUserDir, FallsBackToHomeWithoutTheProgram) {
  ::setenv("PATH", (root_ / "nothing-here").c_str(), 1);
  EXPECT_EQ(xdg_user_dir("DOCUMENTS"), home_);
  ::unsetenv("HOME");
  EXPECT_EQ(xdg_user_dir("DOCUMENTS"), "");
}

TEST_F(XdgUserDir, OutputIsTrimmedAndEmptyOutputMeansHome) {
  use_fake_program(" \t/srv/donn\u00e9es \u3000\n\n");
  EXPECT_EQ(xdg_user_dir("DOCUMENTS"), "/srv/donn\u00e9es");
  use_fake_program(" \n\t\u00a0");
  EXPECT_EQ(xdg_user_dir("DOCUMENTS"), home_);
  use_fake_program(home_ + "/./");
  EXPECT_EQ(xdg_user_dir("DOCUMENTS"), home_);
  use_fake_program(home_ + "/..");
  EXPECT_EQ(xdg_user_dir("DOCUMENTS"), home_ + "/..");
}

// ---- parse_mac ------------------------------------------------------------------------

TEST(ParseMac, Table) {
  const MacAddress m = {0x00, 0x1a, 0x2B, 0x3c, 0x4D, 0xef};
  struct Case {
    const char* text;
    std::optional<MacAddress> want;
  } cases[] = {
      {"00:1a:2b:3c:4d:ef", m},
      {"00-1A-2B-3C-4D-EF", m},
      {"001a.2b3c.4def", m},
      {"001A2B3C4DEF", m},
      {"00:1A:2b:3C:4d:Ef", m},
      {"0 0:1a:2b:3c:4d:ef", m},  // a space inside a byte
      {"::00::1a-2b.3c 4d ef..", m},
      {"ff:ff:ff:ff:ff:ff", MacAddress{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"", std::nullopt},
      {":-. ", std::nullopt},
      {"00:1a:2b:3c:4d:e", std::nullopt},      // 11 digits
      {"00:1a:2b:3c:4d:ef:0", std::nullopt},   // 13 digits
      {"00\t1a:2b:3c:4d:ef", std::nullopt},    // tab is not a separator
      {"00:1a:2b:3c:4d:eg", std::nullopt},     // letter beyond F
      {"00:1a:2b:3c:4d:efg", std::nullopt},
      {"00_1a_2b_3c_4d_ef", std::nullopt},
      {"00:1a:2b:3c:4d:ef\n", std::nullopt},
      {"00\u00A01a:2b:3c:4d:ef", std::nullopt},  // no-break space
      {"\uFF10\uFF10:1a:2b:3c:4d:ef", std::nullopt},  // full-width digits
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mac(c.text), c.want) << "text: " << c.text;
}

}  // namespace
}  // namespace calv
