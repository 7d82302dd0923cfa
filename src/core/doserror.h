// The error numbers the program reports its failures by, as DOS numbered them,
// and the two answers of the host layer that are no DOS numbers.
#pragma once

#include <string>

namespace dorantek {

// DOS error numbers as the program reports them.
enum DosError : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kReadError = 100,
  kWriteError = 101,
  // Not DOS numbers, and never shown as they are: a stop signal cut a read short;
  // a text file is a character or block device.
  kInterrupted = -1,
  kDeviceNotText = -2,
};

// The host's words for the last failed host call on this thread ("Permission
// denied"), when that failure was reported as DOS error `dosError`; empty when it
// was not, or when the host gave no words. Taken where a failure becomes a stop.
// Each host layer defines it (platform/errors_<host>.cc).
std::string lastHostErrorText(int dosError);

}  // namespace dorantek
