/*
 * Checks the timestamped copies of a data file, kept in a "sauvegardes" folder beside it, using
 * real files in a temporary folder. A fake clock fixes both the time and the UTC offset, so the
 * name of a new copy is known in advance. backup_data_file writes a copy and prunes old ones, and
 * list_data_file_backups then shows what is left. Both rely on the stamp in the file name, which
 * decides what counts as a copy, its order and its label.
 */
#include "store/backups.hpp"

#include <gtest/gtest.h>

#include <set>

#include "test_util.hpp"

using namespace calv;
using namespace calv::test;

namespace {

// 2025-03-04 05:06:07 UTC.
constexpr std::int64_t kMarch4 = 1741064767;

std::string copy_name(const std::string& stamp) { return "donnees-" + stamp + ".json"; }

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace

TEST(AutomaticCopies, CopyIsNamedByLocalTimeAndPrivate) {
  TempDir dir;
  const auto data = dir / "Calvanesse" / "donnees.json";
  FakeClock clock(kMarch4, 3600);  // one hour ahead of UTC
  EXPECT_FALSE(backup_data_file(data, clock));  // nothing to copy yet
  // A call that finds no source must leave the disk untouched, so the folder appears only with the
  // first real copy.
  EXPECT_FALSE(fs::exists(dir / "Calvanesse" / "sauvegardes"));
  fs::create_directories(data.parent_path());
  write_file(data, "{\"format\":1}");
  auto copy = backup_data_file(data, clock);
  ASSERT_TRUE(copy);
  // 05:06:07 UTC plus 3600 seconds gives 060607 in the name, and the label below shows the same
  // local time.
  EXPECT_EQ(*copy, dir / "Calvanesse" / "sauvegardes" / "donnees-20250304-060607.json");
  EXPECT_EQ(read_file(*copy), "{\"format\":1}");
  EXPECT_EQ(mode_of(*copy), 0600u);
  auto listed = list_data_file_backups(data);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].label, "04/03/2025 06:06:07");
  EXPECT_EQ(listed[0].size, 12u);
  // A second copy within the same second overwrites the first.
  write_file(data, "plus long");
  EXPECT_EQ(backup_data_file(data, clock), copy);
  EXPECT_EQ(read_file(*copy), "plus long");
  EXPECT_EQ(list_data_file_backups(data).size(), 1u);
}

TEST(AutomaticCopies, TwelveCopiesRotateToTenLeavingOtherFiles) {
  TempDir dir;
  const auto data = dir / "donnees.json";
  const auto folder = dir / "sauvegardes";
  fs::create_directories(folder);
  write_file(data, "actuel");
  for (int day = 1; day <= 12; ++day) {
    char stamp[32];
    // The zero padding keeps the stamp at eight digits, a hyphen and six digits: day 1 gives
    // "20240101-120000". An unpadded day would not be recognised as a copy.
    std::snprintf(stamp, sizeof stamp, "202401%02d-120000", day);
    write_file(folder / copy_name(stamp), stamp);
  }
  // Near misses that rotation must neither count nor delete: a word as stamp, month 13, an empty
  // stamp and a seven-digit time.
  const std::vector<std::string> others = {"notes.txt", "donnees-ancienne.json",
                                           "donnees-20251301-000000.json", "donnees-.json",
                                           "donnees-20240101-1200000.json"};
  for (const auto& o : others) write_file(folder / o, "autre");
  FakeClock clock(kMarch4, 0);
  auto copy = backup_data_file(data, clock);
  ASSERT_TRUE(copy);
  auto listed = list_data_file_backups(data);
  // Twelve seeded copies plus the new one make 13. Ten are kept, so 1 to 3 January go and 4
  // January becomes the oldest.
  ASSERT_EQ(listed.size(), 10u);
  EXPECT_EQ(listed.front().path, *copy);
  EXPECT_EQ(listed.back().path, folder / copy_name("20240104-120000"));
  auto names = names_in(folder);
  for (const auto& o : others) EXPECT_TRUE(names.count(o)) << o;
  for (const char* gone : {"20240101-120000", "20240102-120000", "20240103-120000"})
    EXPECT_FALSE(names.count(copy_name(gone))) << gone;
  EXPECT_EQ(names.size(), 10u + others.size());
}

TEST(AutomaticCopies, ClockSetBackDeletesTheNewCopyButStillReportsIt) {
  TempDir dir;
  const auto data = dir / "donnees.json";
  fs::create_directories(dir / "sauvegardes");
  write_file(data, "actuel");
  for (int day = 1; day <= 10; ++day) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "203001%02d-000000", day);
    write_file(dir / "sauvegardes" / copy_name(stamp), "x");
  }
  FakeClock clock(kMarch4, 0);
  // The ten seeds are dated 2030 and this copy 2025, so it is the oldest of eleven and rotation
  // removes it at once. A returned path means that a copy was made, not that it still exists.
  auto copy = backup_data_file(data, clock);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(fs::exists(*copy));
  EXPECT_EQ(list_data_file_backups(data).size(), 10u);
}

TEST(AutomaticCopies, ListingOrderLabelsAndInvalidStamps) {
  TempDir dir;
  const auto data = dir / "donnees.json";
  const auto folder = dir / "sauvegardes";
  fs::create_directories(folder);
  write_file(folder / copy_name("20250101-000000"), "a");
  write_file(folder / copy_name("20251231-235959"), "bbb");
  // In order: month 13, 30 February, hour 24, minute 60, a hyphen one place early, a letter among
  // the digits, and an underscore as separator.
  for (const char* bad : {"20251301-000000", "20250230-000000", "20250101-240000",
                          "20250101-006000", "2025010-1000000", "2025a101-000000",
                          "20250101_000000"})
    write_file(folder / copy_name(bad), "x");
  write_file(folder / copy_name("20240229-101010"), "leap");
  auto listed = list_data_file_backups(data);
  // Newest comes first whatever the order of creation, and 29 February is accepted because 2024 is
  // a leap year.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].label, "31/12/2025 23:59:59");
  EXPECT_EQ(listed[0].size, 3u);
  EXPECT_EQ(listed[1].label, "01/01/2025 00:00:00");
  EXPECT_EQ(listed[2].label, "29/02/2024 10:10:10");
  EXPECT_TRUE(list_data_file_backups(dir / "absent" / "donnees.json").empty());
  EXPECT_TRUE(list_data_file_backups("donnees.json").empty());  // no parent folder
}
