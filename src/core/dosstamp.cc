/*
 * Converts between packed DOS stamps and date fields by shifts and masks, and compares stamps as
 * plain numbers. That works because the year sits in the highest bits and the seconds in the
 * lowest.
 */
#include "core/dosstamp.h"

#include <tuple>

namespace dorantek {

DateTime unpackStamp(DosStamp stamp) {
  const auto date = static_cast<int>(stamp >> 16);
  const auto time = static_cast<int>(stamp & 0xFFFFu);
  DateTime out;
  out.year = (date >> 9) + 1980;
  out.month = (date >> 5) & 15;
  out.day = date & 31;
  out.hour = time >> 11;
  out.minute = (time >> 5) & 63;
  out.second = (time & 31) * 2;
  return out;
}

DosStamp stampOfFileTime(const DateTime& local) {
  const auto key = [](const DateTime& t) {
    return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second);
  };
  static constexpr DateTime kFirst{1980, 1, 1, 0, 0, 0};
  static constexpr DateTime kLast{2107, 12, 31, 23, 59, 58};
  // The moment is clamped as a whole, not field by field, which keeps year - 1980 within its seven
  // bits.
  const DateTime& t = key(local) < key(kFirst) ? kFirst : key(local) > key(kLast) ? kLast : local;
  const auto date = static_cast<std::uint32_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  const auto time = static_cast<std::uint32_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  return (date << 16) | time;
}

bool isNewerThanWindow(DosStamp fileStamp, DosStamp referenceStamp, int newDays) {
  // 1 March less 7 days is 3 * 32 + 1 - 7 = 90 = 2 * 32 + 26, so the cutoff is 26 February at the
  // reference's time.
  const std::int64_t cutoff =
      static_cast<std::int64_t>(referenceStamp) - static_cast<std::int64_t>(newDays) * 65536;
  return static_cast<std::int64_t>(fileStamp) > cutoff;
}

}  // namespace dorantek
