/*
 * Sets the read-only attribute for the guard's lifetime and clears it afterwards, both through one
 * helper that changes a single bit of the current attributes, so the others stay.
 */
#include <windows.h>

#include <utility>

#include "boardkit.h"
#include "support/unwritable.h"

namespace testing_support {

namespace {

bool setReadOnly(const std::string& path, bool on) {
  const std::wstring name = boardkit::hostPath(path).wstring();
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  // A missing file ends here and leaves ok_ false.
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD wanted =
      on ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  return ::SetFileAttributesW(name.c_str(), wanted) != 0;
}

}  // namespace

UnwritableFile::UnwritableFile(std::string path) : path_(std::move(path)) {
  ok_ = setReadOnly(path_, true);
}

UnwritableFile::~UnwritableFile() { setReadOnly(path_, false); }

}  // namespace testing_support
