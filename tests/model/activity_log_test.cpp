/*
 * Checks how the activity log grows and how it is cut, by age and by length. The tests fill a Data
 * by hand, fix the time with a FakeClock, then call prune_log directly or let an append through
 * log_activity do the pruning. What remains is compared by its times or texts. Lines leave only
 * from the head, so the order in which they are stored matters as much as their age.
 */
#include "model/activity_log.hpp"

#include <gtest/gtest.h>

using namespace calv;

namespace {

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86400;

// Makes one line per time, in the order given and without sorting. The system-log copy is turned
// off so that the appends of these tests stay within the Data.
Data with_times(std::initializer_list<std::int64_t> times, std::uint32_t keep_days = 90) {
  Data d;
  d.settings.log_keep_days = keep_days;
  d.settings.log_syslog = false;
  for (auto t : times) d.log.push_back(LogLine{t, "l" + std::to_string(t), false});
  return d;
}

std::vector<std::int64_t> times_of(const Data& d) {
  std::vector<std::int64_t> out;
  for (const auto& l : d.log) out.push_back(l.time);
  return out;
}

}  // namespace

// The scan starts at the head and stops at the first line that is young enough. With 2 days kept,
// a line of exactly 172800 seconds stays and one of 172801 goes. An old line behind a newer or
// future one is therefore not reached.
TEST(ActivityLog, PruneByAgeOnlyTheLeadingRun) {
  FakeClock clock(kNow);
  struct Case {
    const char* name;
    std::uint32_t keep;
    std::vector<std::int64_t> before, after;
  } cases[] = {
      {"exactly keep days old stays", 2, {kNow - 2 * kDay, kNow}, {kNow - 2 * kDay, kNow}},
      {"one second older goes", 2, {kNow - 2 * kDay - 1, kNow}, {kNow}},
      {"keep 0 counts as one day", 0, {kNow - kDay - 1, kNow - kDay, kNow}, {kNow - kDay, kNow}},
      {"old line behind a newer one stays", 1,
       {kNow - 9 * kDay, kNow, kNow - 9 * kDay}, {kNow, kNow - 9 * kDay}},
      {"future line at the head stops the scan", 1,
       {kNow + 5 * kDay, kNow - 9 * kDay, kNow - 8 * kDay}, {kNow + 5 * kDay, kNow - 9 * kDay, kNow - 8 * kDay}},
      {"negative times are compared signed", 1, {-5, kNow}, {kNow}},
      {"everything expired", 1, {1, 2, 3}, {}},
  };
  for (const auto& c : cases) {
    Data d;
    d.settings.log_keep_days = c.keep;
    for (auto t : c.before) d.log.push_back(LogLine{t, "x", false});
    prune_log(d, clock);
    EXPECT_EQ(times_of(d), c.after) << c.name;
  }
}

TEST(ActivityLog, LengthLimitRemovesTheOldestInOneStep) {
  FakeClock clock(kNow);
  // An empty start; the 2000 lines added next are all younger than 90 days, so only the length
  // limit can remove anything. The append makes 2001, and line "0" goes.
  Data d = with_times({});
  for (int i = 0; i < 2000; ++i) d.log.push_back(LogLine{kNow - 2000 + i, std::to_string(i), false});
  log_activity(d, "nouvelle", false, clock);
  ASSERT_EQ(d.log.size(), 2000u);
  EXPECT_EQ(d.log.front().text, "1");
  EXPECT_EQ(d.log.back().text, "nouvelle");
  // Expired head larger than the overflow: the larger count wins.
  Data e = with_times({}, 1);
  for (int i = 0; i < 2003; ++i)
    e.log.push_back(LogLine{i < 10 ? kNow - 5 * kDay : kNow, std::to_string(i), false});
  // Here 10 lines have expired and 3 exceed the limit of 2000. Removing 10 covers both, which
  // leaves 1993.
  prune_log(e, clock);
  EXPECT_EQ(e.log.size(), 1993u);
  EXPECT_EQ(e.log.front().text, "10");
  // Overflow larger than the expired head.
  Data f = with_times({}, 1);
  for (int i = 0; i < 2010; ++i)
    f.log.push_back(LogLine{i < 3 ? kNow - 5 * kDay : kNow, std::to_string(i), false});
  // Now 3 have expired and 10 are too many. Adding the two counts would remove 13 and put "13" at
  // the head.
  prune_log(f, clock);
  EXPECT_EQ(f.log.size(), 2000u);
  EXPECT_EQ(f.log.front().text, "10");
}

TEST(ActivityLog, AppendsWithTimeAndAiMarkAndKeepsTextUnchanged) {
  FakeClock clock(kNow);
  Data d = with_times({kNow - 100 * kDay, kNow - kDay});
  // The length is given because a plain literal would end at the zero byte. The "%s" shows that
  // the text is not used as a format.
  const std::string with_nul("a\0b %s", 6);
  log_activity_str(d, with_nul, true, clock);
  // Moving the clock between the appends shows that each line takes the time of its own call.
  clock.set_unix(kNow + 7);
  log_activity(d, "Entrée « web » modifiée", false, clock);
  ASSERT_EQ(d.log.size(), 3u);  // the 100-day-old line was pruned by the append
  EXPECT_EQ(d.log[1], (LogLine{kNow, with_nul, true}));
  EXPECT_EQ(d.log[2], (LogLine{kNow + 7, "Entrée « web » modifiée", false}));
}

TEST(ActivityLog, OffMeansNothingAtAll) {
  FakeClock clock(kNow);
  Data d = with_times({1, 2});
  d.settings.activity_log = false;
  d.settings.log_syslog = true;  // and no system-log copy either (checked by the peer test)
  log_activity(d, "ignorée", false, clock);
  EXPECT_EQ(times_of(d), (std::vector<std::int64_t>{1, 2}));  // not even pruned
}
