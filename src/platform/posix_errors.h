// Internal to the POSIX host layer: host error codes and times in DOS terms.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>

#include "core/dosstamp.h"

namespace dorantek {

enum class IoOperation { kOpen, kCreate, kRead, kWrite };

// The DOS error number of errno value `hostError` for a failed `operation`.
// Notes the failure for lastHostErrorText.
int dosErrorOf(int hostError, IoOperation operation);

// Notes that errno value `hostError` was reported as DOS error `dosError`, for
// lastHostErrorText; returns `dosError`.
int noteHostError(int hostError, int dosError);

// The local date and time of `time`, packed (clamped to the packed range).
DosStamp stampOfHostTime(std::time_t time);

// stampOfHostTime for many files. Asking the C library for the local time of
// every file costs more than the rest of its list line; the offset of local time
// from UTC changes only a few times a year, so it is learnt once per UTC day and
// applied by arithmetic. A day whose offset is not the same at its first and last
// second (a change of clocks) is left to the C library. One object serves the
// time zone in force while it is used, on any number of threads at once: two
// threads that learn the same day learn the same offset.
class LocalStamps {
 public:
  DosStamp of(std::time_t time);

 private:
  static constexpr std::int32_t kUnknown = INT32_MIN;
  static constexpr std::int32_t kChanging = INT32_MIN + 1;
  std::int32_t offsetOfDay(std::int64_t day);

  std::once_flag allocated_;
  // By UTC day from the first of the packed range.
  std::unique_ptr<std::atomic<std::int32_t>[]> offsets_;
  // False where local time is not UTC plus an offset (leap seconds).
  std::atomic<bool> usable_{true};
};

}  // namespace dorantek
