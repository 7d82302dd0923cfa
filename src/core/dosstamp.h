// Packed DOS date and time stamps.
//
// A DosStamp holds the date in its high 16 bits (bits 15-9 year - 1980, 8-5 month,
// 4-0 day) and the time in its low 16 bits (bits 15-11 hour, 10-5 minute, 4-0
// seconds / 2).
#pragma once

#include <cstdint>

namespace dorantek {

using DosStamp = std::uint32_t;

struct DateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A local time as a packed stamp, and how far that local time was ahead of UTC
// (negative west of Greenwich): a run's reference time as the manifest keeps it.
struct Moment {
  DosStamp stamp = 0;
  int utcOffsetMinutes = 0;
  friend bool operator==(const Moment&, const Moment&) = default;
};

// Splits a stamp into its fields, with no range check: a month of 0 or 13 to 15
// comes out as stored.
DateTime unpackStamp(DosStamp stamp);

// Packs a local date and time. The seconds are halved and rounded down. A moment
// before 1 January 1980 00:00:00 packs as that moment, one after 31 December 2107
// 23:59:58 as that one.
DosStamp stampOfFileTime(const DateTime& local);

// The date half of a stamp moved back by `newDays` (65536 per day), computed the
// way the packed form is compared: both widened to 64 bits without sign extension,
// so days run below 0 into the month field ("32-day months") and months into the
// year field. A file is newer than the window when its stamp is greater.
bool isNewerThanWindow(DosStamp fileStamp, DosStamp referenceStamp, int newDays);

}  // namespace dorantek
