#include <windows.h>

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
};

}  // namespace

std::unique_ptr<Clock> makeWindowsClock() { return std::make_unique<WindowsClock>(); }

}  // namespace dorantek
