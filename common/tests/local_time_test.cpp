/*
 * Checks ToLocalSystemTime against known instants, with the zone fixed through TZ so that the
 * machine's own setting does not matter.
 */
#include "common/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(LocalTimeTest, InstantsBecomeTheZonesCalendarTime) {
  setenv("TZ", "Asia/Shanghai", 1);  // UTC+8 all year
  // Must follow setenv, as this is what makes the C library read the new TZ.
  tzset();
  const struct {
    std::time_t seconds;
    // Days of the week count from Sunday as 0, so Thursday, 1 January 1970, is 4.
    WORD year, month, day, day_of_week, hour, minute, second;
  } cases[] = {
      {0, 1970, 1, 1, 4, 8, 0, 0},
      {1709210096, 2024, 2, 29, 4, 20, 34, 56},  // a leap day, 12:34:56 UTC
      {1735689599, 2025, 1, 1, 3, 7, 59, 59},  // 23:59:59 UTC on the last day of 2024
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    SYSTEMTIME t;
    ASSERT_TRUE(ToLocalSystemTime(c.seconds, &t));
    EXPECT_EQ(t.wYear, c.year);
    EXPECT_EQ(t.wMonth, c.month);
    EXPECT_EQ(t.wDay, c.day);
    EXPECT_EQ(t.wDayOfWeek, c.day_of_week);
    EXPECT_EQ(t.wHour, c.hour);
    EXPECT_EQ(t.wMinute, c.minute);
    EXPECT_EQ(t.wSecond, c.second);
    EXPECT_EQ(t.wMilliseconds, 0);
  }
}

}  // namespace
