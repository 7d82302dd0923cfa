/*
 * Reads the local time from Win32 and derives a local time's UTC offset by converting it to UTC
 * and subtracting the two as tick counts.
 */
#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/windows_platform.h"

namespace dorantek {

namespace {

class WindowsClock final : public Clock {
 public:
  DateTime now() override {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    return DateTime{local.wYear, local.wMonth,  local.wDay,
                    local.wHour, local.wMinute, local.wSecond};
  }

  int utcOffsetMinutes(const DateTime& local) override {
    // The first zero is the day of the week, which SYSTEMTIME holds between month and day and the
    // conversions ignore; the last is the milliseconds.
    const SYSTEMTIME asked{static_cast<WORD>(local.year),
                           static_cast<WORD>(local.month),
                           0,
                           static_cast<WORD>(local.day),
                           static_cast<WORD>(local.hour),
                           static_cast<WORD>(local.minute),
                           static_cast<WORD>(local.second),
                           0};
    // The time zone's rules for that date, daylight saving time included, as file
    // times are converted.
    SYSTEMTIME utc{};
    FILETIME localTime{};
    FILETIME utcTime{};
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &asked, &utc) ||
        !::SystemTimeToFileTime(&asked, &localTime) || !::SystemTimeToFileTime(&utc, &utcTime)) {
      return 0;
    }
    constexpr std::int64_t kTicksPerMinute = 600'000'000;  // 100 ns each
    // 14:00 local against 12:00 UTC differs by 72,000,000,000 ticks, which gives 120; zones west
    // of UTC come out negative.
    return static_cast<int>((ticks(localTime) - ticks(utcTime)) / kTicksPerMinute);
  }

 private:
  // The high half is widened before the shift, and the result is signed so that a difference can
  // fall below zero.
  static std::int64_t ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) |
                                     time.dwLowDateTime);
  }
};

}  // namespace

std::unique_ptr<Clock> makeWindowsClock() { return std::make_unique<WindowsClock>(); }

}  // namespace dorantek
