// The kit's host side on Windows: names in UTF-16 through CP437, files sized and
// dated through the Win32 API.
#include <windows.h>
#include <winioctl.h>

#include <stdexcept>
#include <string>

#include "boardkit.h"
#include "core/cp437.h"

namespace boardkit {

std::filesystem::path hostPath(const std::string& path) {
  const std::u16string wide = dorantek::cp437ToUtf16(path, dorantek::ControlBytes::kAsGlyphs);
  // wchar_t has 16 bits on Windows, so each UTF-16 unit is copied as it is.
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::tm localParts(std::time_t when) {
  std::tm parts{};
  ::localtime_s(&parts, &when);
  return parts;
}

void makeFile(const std::string& path, std::uint64_t size, std::time_t mtime) {
  writeFile(path, {});
  const HANDLE file = ::CreateFileW(hostPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  // The result of the sparse request is not checked: without it the file still gets its size, but
  // its zeros may take up disk space.
  DWORD ignored = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  // 100-nanosecond ticks since 1601.
  const auto ticks =
      static_cast<ULONGLONG>((static_cast<long long>(mtime) + 11644473600LL) * 10000000LL);
  // FILETIME holds the 64-bit count in two halves: mtime 0 gives 116444736000000000 ticks, stored
  // as low 0xD53E8000 and high 0x019DB1DE.
  FILETIME when{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  // Both results are kept until the handle is closed, as a throw before that would leave it open.
  const bool sized = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
  const bool dated = ::SetFileTime(file, nullptr, &when, &when);
  ::CloseHandle(file);
  if (!sized) throw std::runtime_error("cannot size " + path);
  if (!dated) throw std::runtime_error("cannot date " + path);
}

}  // namespace boardkit
