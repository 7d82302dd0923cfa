// File times as the POSIX host packs them, at the edges of what a file system can
// store.
#include <gtest/gtest.h>

#include <ctime>

#include "core/dosstamp.h"
#include "platform/posix_errors.h"

namespace {

using dorantek::DateTime;
using dorantek::stampOfFileTime;
using dorantek::stampOfHostTime;

// tmpfs keeps modification times up to the last second whose year still fits an
// int; packing one overflowed int while turning tm_year into a year.
TEST(HostTime, FileTimeInTheLastRepresentableYearDoesNotOverflow) {
  // Late in year 2^31 - 1 + 1900 in every time zone.
  const std::time_t farFuture = 67768036191676799 - 3 * 86400;
  EXPECT_EQ(stampOfHostTime(farFuture), stampOfFileTime(DateTime{2107, 12, 31, 23, 59, 58}));
}

TEST(HostTime, TimesOutsideThePackedRangeClampToItsEnds) {
  EXPECT_EQ(stampOfHostTime(-(std::time_t{1} << 40)), stampOfFileTime(DateTime{1980, 1, 1}));
  EXPECT_EQ(stampOfHostTime(std::time_t{1} << 40),
            stampOfFileTime(DateTime{2107, 12, 31, 23, 59, 58}));
}

}  // namespace
