#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>

#include "platform/platform.h"
#include "platform/posix_errors.h"

namespace dorantek {

namespace {

// The last failure noted on this thread. A failure travels up as a DOS number;
// its host words are only wanted when it turns into a stop, so they are kept
// here as the errno value rather than carried through every interface.
struct NotedFailure {
  int hostError = 0;
  int dosError = kNoError;
};
thread_local NotedFailure noted;

int mappedError(int hostError, IoOperation operation) {
  switch (hostError) {
    case ENOENT:
      return kFileNotFound;  // callers tell a missing directory apart
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return kAccessDenied;
    default:
      break;
  }
  switch (operation) {
    case IoOperation::kOpen:
      return kFileNotFound;
    case IoOperation::kRead:
      return kReadError;
    case IoOperation::kCreate:
    case IoOperation::kWrite:
      return kWriteError;
  }
  return kReadError;
}

}  // namespace

int noteHostError(int hostError, int dosError) {
  noted = NotedFailure{hostError, dosError};
  return dosError;
}

int dosErrorOf(int hostError, IoOperation operation) {
  return noteHostError(hostError, mappedError(hostError, operation));
}

std::string lastHostErrorText(int dosError) {
  if (noted.dosError != dosError || noted.hostError == 0) return {};
  char buffer[256] = {};
  // The GNU strerror_r returns its text (perhaps not in `buffer`); the POSIX one
  // fills `buffer`.
  const auto text = [&buffer](auto result) -> std::string {
    if constexpr (std::is_same_v<decltype(result), int>) {
      return result == 0 ? std::string(buffer) : std::string();
    } else {
      return result != nullptr ? std::string(result) : std::string();
    }
  };
  return text(::strerror_r(noted.hostError, buffer, sizeof buffer));
}

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// UTC days since 1970 that can hold a packed time in some time zone: from the
// day before 1 January 1980 to the day after 31 December 2107.
constexpr std::int64_t kFirstDay = 3651;
constexpr std::int64_t kLastDay = 50405;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// The proleptic Gregorian date of `days` since 1 January 1970.
void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

DateTime dateTimeOf(std::int64_t localSeconds) {
  const std::int64_t days = floorDiv(localSeconds, kSecondsPerDay);
  const auto second = static_cast<int>(localSeconds - days * kSecondsPerDay);
  DateTime out;
  civilFromDays(days, out.year, out.month, out.day);
  out.hour = second / 3600;
  out.minute = second / 60 % 60;
  out.second = second % 60;
  return out;
}

bool sameDateTime(const DateTime& a, const std::tm& b) {
  return a.year == b.tm_year + 1900 && a.month == b.tm_mon + 1 && a.day == b.tm_mday &&
         a.hour == b.tm_hour && a.minute == b.tm_min && a.second == b.tm_sec;
}

}  // namespace

DosStamp LocalStamps::of(std::time_t time) {
  const std::int64_t day = floorDiv(time, kSecondsPerDay);
  if (usable_.load() && day >= kFirstDay && day <= kLastDay) {
    const std::int32_t offset = offsetOfDay(day);
    if (offset != kChanging && usable_.load()) return stampOfFileTime(dateTimeOf(time + offset));
  }
  return stampOfHostTime(time);
}

std::int32_t LocalStamps::offsetOfDay(std::int64_t day) {
  constexpr std::size_t kDays = kLastDay - kFirstDay + 1;
  std::call_once(allocated_, [this] {
    offsets_ = std::make_unique<std::atomic<std::int32_t>[]>(kDays);
    for (std::size_t i = 0; i < kDays; ++i) offsets_[i].store(kUnknown, std::memory_order_relaxed);
  });
  std::atomic<std::int32_t>& known = offsets_[static_cast<std::size_t>(day - kFirstDay)];
  const std::int32_t learnt = known.load(std::memory_order_acquire);
  if (learnt != kUnknown) return learnt;
  const auto first = static_cast<std::time_t>(day * kSecondsPerDay);
  const std::time_t last = first + kSecondsPerDay - 1;
  std::tm atFirst{};
  std::tm atLast{};
  if (localtime_r(&first, &atFirst) == nullptr || localtime_r(&last, &atLast) == nullptr ||
      atFirst.tm_gmtoff != atLast.tm_gmtoff) {
    known.store(kChanging, std::memory_order_relaxed);
    return kChanging;
  }
  const auto offset = static_cast<std::int32_t>(atFirst.tm_gmtoff);
  // A zone that counts leap seconds is not UTC plus an offset. This is decided
  // before the offset is published, so a thread that reads it sees the verdict.
  if (!sameDateTime(dateTimeOf(first + offset), atFirst) ||
      !sameDateTime(dateTimeOf(last + offset), atLast)) {
    usable_.store(false);
  }
  known.store(offset, std::memory_order_release);
  return offset;
}

DosStamp stampOfHostTime(std::time_t time) {
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) {
    return stampOfFileTime(time < 0 ? DateTime{1900, 1, 1, 0, 0, 0}
                                    : DateTime{9999, 1, 1, 0, 0, 0});
  }
  // A year far past the packed range (a file system may store times up to year
  // 2^31 + 1900) is clamped before tm_year + 1900 could overflow.
  if (local.tm_year > 9999 - 1900) return stampOfFileTime(DateTime{9999, 1, 1, 0, 0, 0});
  return stampOfFileTime(DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                  local.tm_hour, local.tm_min, local.tm_sec});
}

}  // namespace dorantek
