/*
 * Reads the host's local time and finds how far a given local time lies from UTC, leaving the time
 * zone rules to the C library.
 */
#include <ctime>
#include <memory>

#include "platform/posix_platform.h"

namespace dorantek {

namespace {

class PosixClock final : public Clock {
 public:
  DateTime now() override {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     local.tm_sec};
  }

  int utcOffsetMinutes(const DateTime& local) override {
    std::tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    parts.tm_isdst = -1;  // as the host's rules have it on that date
    if (std::mktime(&parts) == static_cast<std::time_t>(-1)) return 0;
    // mktime has filled in tm_gmtoff, the seconds east of UTC: 7200 gives 120 minutes, and zones
    // west of UTC give negative values.
    return static_cast<int>(parts.tm_gmtoff / 60);
  }
};

}  // namespace

std::unique_ptr<Clock> makePosixClock() { return std::make_unique<PosixClock>(); }

}  // namespace dorantek
