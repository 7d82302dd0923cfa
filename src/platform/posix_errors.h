// Internal to the POSIX host layer: host error codes and times in DOS terms.
#pragma once

#include <ctime>

#include "core/dosstamp.h"

namespace dorantek {

enum class IoOperation { kOpen, kCreate, kRead, kWrite };

// The DOS error number of errno value `hostError` for a failed `operation`.
int dosErrorOf(int hostError, IoOperation operation);

// The local date and time of `time`, packed (clamped to the packed range).
DosStamp stampOfHostTime(std::time_t time);

}  // namespace dorantek
