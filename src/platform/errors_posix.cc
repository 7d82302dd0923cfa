#include <cerrno>
#include <ctime>

#include "platform/platform.h"
#include "platform/posix_errors.h"

namespace dorantek {

int dosErrorOf(int hostError, IoOperation operation) {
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
