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
};

}  // namespace

std::unique_ptr<Clock> makePosixClock() { return std::make_unique<PosixClock>(); }

}  // namespace dorantek
