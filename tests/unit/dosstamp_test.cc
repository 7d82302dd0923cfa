#include "core/dosstamp.h"

#include <gtest/gtest.h>

#include <string>

namespace dorantek {
namespace {

// Packs the fields as they stand, without the clamping of stampOfFileTime, so that
// stamps such as month 0 can be written down.
constexpr DosStamp pack(int year, int month, int day, int hour = 0, int minute = 0,
                        int second = 0) {
  return static_cast<DosStamp>(((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) |
                               (minute << 5) | (second / 2));
}

std::string show(const DateTime& t) {
  return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) +
         " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
         std::to_string(t.second);
}

TEST(UnpackStamp, SplitsEveryFieldWithoutRangeChecks) {
  const struct {
    DosStamp stamp;
    std::string want;
  } cases[] = {
      {pack(1992, 3, 3, 10, 15, 0), "1992-3-3 10:15:0"},
      {pack(1980, 1, 1), "1980-1-1 0:0:0"},
      {pack(2107, 12, 31, 23, 59, 58), "2107-12-31 23:59:58"},
      {0x00000000u, "1980-0-0 0:0:0"},
      {0xFFFFFFFFu, "2107-15-31 31:63:62"},  // month, hour, minute as stored
      {pack(1992, 13, 0), "1992-13-0 0:0:0"},
      {pack(2044, 1, 1), "2044-1-1 0:0:0"},  // bit 31 set
  };
  for (const auto& c : cases) EXPECT_EQ(show(unpackStamp(c.stamp)), c.want) << c.stamp;
}

TEST(StampOfFileTime, PacksHalvedSecondsAndClampsToThePackedRange) {
  const struct {
    DateTime local;
    DosStamp want;
  } cases[] = {
      {{1992, 3, 3, 10, 15, 0}, pack(1992, 3, 3, 10, 15, 0)},
      {{1992, 3, 3, 10, 15, 59}, pack(1992, 3, 3, 10, 15, 58)},  // rounded down
      {{1992, 3, 3, 10, 15, 1}, pack(1992, 3, 3, 10, 15, 0)},
      {{1980, 1, 1, 0, 0, 0}, pack(1980, 1, 1)},
      {{1979, 12, 31, 23, 59, 59}, pack(1980, 1, 1)},
      {{1970, 1, 1, 0, 0, 0}, pack(1980, 1, 1)},
      {{1900, 6, 1, 12, 0, 0}, pack(1980, 1, 1)},
      {{2107, 12, 31, 23, 59, 58}, pack(2107, 12, 31, 23, 59, 58)},
      {{2107, 12, 31, 23, 59, 59}, pack(2107, 12, 31, 23, 59, 58)},
      {{2108, 1, 1, 0, 0, 0}, pack(2107, 12, 31, 23, 59, 58)},
      {{9999, 1, 1, 0, 0, 0}, pack(2107, 12, 31, 23, 59, 58)},
      {{2044, 1, 1, 0, 0, 0}, 0x80210000u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stampOfFileTime(c.local), c.want) << show(c.local);
  }
  // Every moment inside the range comes back unchanged, apart from the halving.
  const DateTime samples[] = {{1980, 1, 1, 0, 0, 2},
                              {1999, 12, 31, 23, 59, 58},
                              {2000, 2, 29, 12, 30, 44},
                              {2107, 12, 31, 23, 59, 58}};
  for (const auto& t : samples) EXPECT_EQ(show(unpackStamp(stampOfFileTime(t))), show(t));
}

TEST(IsNewerThanWindow, BorrowsThroughThirtyTwoDayMonthsAndSixteenMonthYears) {
  const DosStamp march5 = pack(1992, 3, 5, 10, 0, 0);
  const DosStamp january5 = pack(1992, 1, 5, 10, 0, 0);
  const struct {
    DosStamp file;
    DosStamp reference;
    int days;
    bool isNew;
  } cases[] = {
      // The cutoff of 5 March 10:00:00 less 10 days is "27 February" 10:00:00.
      {pack(1992, 2, 27, 10, 0, 2), march5, 10, true},
      {pack(1992, 2, 27, 10, 0, 0), march5, 10, false},  // strictly later only
      {pack(1992, 2, 26, 23, 59, 58), march5, 10, false},
      {pack(1992, 3, 5, 10, 0, 0), march5, 10, true},
      // 5 March less 5 days is day 0 of March; less 6 days is 31 February.
      {pack(1992, 3, 0, 10, 0, 2), march5, 5, true},
      {pack(1992, 2, 31, 23, 0, 0), march5, 5, false},
      {pack(1992, 3, 1, 0, 0, 0), march5, 6, true},
      {pack(1992, 2, 31, 10, 0, 2), march5, 6, true},
      // 5 January less 10 days is month 0 of 1992: nothing of 1991 is new.
      {pack(1991, 12, 31, 23, 59, 58), january5, 10, false},
      {pack(1992, 1, 1, 0, 0, 0), january5, 10, true},
      // A window of 255 days from 1980 reaches below the first stamp.
      {pack(1980, 1, 1), pack(1980, 1, 5), 255, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNewerThanWindow(c.file, c.reference, c.days), c.isNew)
        << show(unpackStamp(c.file)) << " against " << show(unpackStamp(c.reference)) << " less "
        << c.days << " days";
  }
}

TEST(IsNewerThanWindow, StaysRightWhenStampsReachBit31) {
  // From 2044 on the date half has its top bit set: compared as signed 32-bit
  // numbers every older file would count as new, and no newer one would.
  const DosStamp reference = pack(2044, 3, 5, 10, 0, 0);
  EXPECT_GE(reference, 0x80000000u);
  EXPECT_FALSE(isNewerThanWindow(pack(2000, 1, 1), reference, 14));
  EXPECT_FALSE(isNewerThanWindow(pack(2043, 12, 31), reference, 14));
  EXPECT_FALSE(isNewerThanWindow(pack(2044, 2, 1), reference, 14));
  EXPECT_TRUE(isNewerThanWindow(pack(2044, 3, 1), reference, 14));
  EXPECT_TRUE(isNewerThanWindow(pack(2107, 12, 31), reference, 14));
  // A reference just after the turn with a cutoff just before it.
  const DosStamp january2044 = pack(2044, 1, 3, 12, 0, 0);
  EXPECT_TRUE(isNewerThanWindow(pack(2043, 12, 31), january2044, 255));
  EXPECT_FALSE(isNewerThanWindow(pack(2043, 1, 1), january2044, 255));
  // Before 2044 the result is the one of a signed 32-bit comparison.
  const DosStamp reference2043 = pack(2043, 6, 15);
  EXPECT_TRUE(isNewerThanWindow(pack(2043, 6, 10), reference2043, 7));
  EXPECT_FALSE(isNewerThanWindow(pack(2043, 6, 8), reference2043, 7));
}

}  // namespace
}  // namespace dorantek
