// Which files the lists mark new, worked out on the fields of a date and time,
// apart from the program's stamps, for the tests to hold the lists against.
//
// The window counts back in packed days, not calendar days: the reference's
// day is lowered by the window's days and, where it runs below 0, borrows from
// the month as if every month had 32 days (0 to 31), and the month from the
// year as if every year had 16 months (0 to 15); the time of day stays. So
// 5 March less 5 days is day 0 of March, less 6 days day 31 of February, and
// 5 January less 10 days month 0, day 27: no file of December is new. A file
// is new when its date and time, to the even second, come strictly after
// that cutoff.
#pragma once

#include <compare>
#include <ostream>

namespace testing_support {

// A local date and time as a stamp holds it; in a cutoff the month may be 0 to
// 15 and the day 0 to 31.
struct StampTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  // Field by field, the year first: as the packed stamps compare.
  friend auto operator<=>(const StampTime&, const StampTime&) = default;
};

inline void PrintTo(const StampTime& time, std::ostream* out) {
  *out << time.year << "/" << time.month << "/" << time.day << " " << time.hour << ":"
       << time.minute << ":" << time.second;
}

// `time` with its seconds rounded down to even, as a stamp keeps them.
inline StampTime toEvenSecond(StampTime time) {
  time.second -= time.second % 2;
  return time;
}

// The reference less `newDays` packed days.
inline StampTime packedCutoff(const StampTime& reference, int newDays) {
  StampTime cutoff = toEvenSecond(reference);
  cutoff.day -= newDays;
  while (cutoff.day < 0) {
    cutoff.day += 32;
    --cutoff.month;
  }
  while (cutoff.month < 0) {
    cutoff.month += 16;
    --cutoff.year;
  }
  return cutoff;
}

// Whether a file of `file` is new in lists of `reference` with a window of
// `newDays` (1 or more).
inline bool isNewInPackedDays(const StampTime& file, const StampTime& reference, int newDays) {
  return toEvenSecond(file) > packedCutoff(reference, newDays);
}

}  // namespace testing_support
