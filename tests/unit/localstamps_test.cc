// Packing file times as local stamps with the offset learnt per day must give
// what the C library's local time gives, across changes of clocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/posix_errors.h"

namespace dorantek {
namespace {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(LocalStamps, AgreeWithTheLocalTimeOfEverySecondTried) {
  const char* const zones[] = {
      "UTC0",
      "CET-1CEST,M3.5.0,M10.5.0/3",            // changes at 01:00 UTC
      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",  // half-hour offset and change
      "NST3:30NDT,M3.2.0/0:01,M11.1.0/0:01",   // changes at odd minutes
      "<-01>1<+00>0,M3.5.0/0,M10.5.0/1",       // changes at local midnight
      "Europe/Berlin",
      "America/St_Johns",
      "Australia/Lord_Howe",
      "right/Europe/London",  // counts leap seconds where the data is installed
  };
  // A spread of times from before 1980 to after 2107, each a few seconds apart
  // from the last step so that every second of a minute comes up.
  const std::time_t starts[] = {
      -86400 * 2,
      315532800 - 86400 * 2,
      1616634000 - 86400 * 3,
      1635642000 - 86400 * 3,
      4354819200 - 86400 * 2,
      4417977600 - 86400 * 2,
  };
  for (const char* zone : zones) {
    const ScopedTimeZone scoped(zone);
    LocalStamps stamps;
    for (const std::time_t start : starts) {
      for (std::time_t t = start; t < start + 86400 * 6; t += 997) {
        ASSERT_EQ(stamps.of(t), stampOfHostTime(t)) << zone << " at " << t;
      }
    }
    // Far apart in time, in no order, as the files of an archive are.
    for (std::time_t t = 300000000; t < 4300000000; t += 7777777) {
      ASSERT_EQ(stamps.of(t), stampOfHostTime(t)) << zone << " at " << t;
      ASSERT_EQ(stamps.of(t + 3601), stampOfHostTime(t + 3601)) << zone << " at " << t + 3601;
    }
  }
}

}  // namespace
}  // namespace dorantek
