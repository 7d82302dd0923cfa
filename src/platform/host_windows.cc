#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/host_platform.h"
#include "platform/windows_host.h"
#include "platform/windows_platform.h"

namespace dorantek {

std::string_view hostSeparators() { return "\\/"; }

std::string_view hostLineEnd() { return "\r\n"; }

// The C library's argv holds the arguments in the ANSI code page, which cannot
// spell every name; the wide command line can.
std::vector<std::string> hostArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) {
    if (argc <= 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(utf8OfWide(words[i]));
  ::LocalFree(words);
  return out;
}

// A standard handle that is missing, or that no longer names anything open,
// would be taken by the next handle the run opens; it is opened on NUL instead.
void openClosedHostStreams() {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      ::SetLastError(NO_ERROR);
      if (::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR) continue;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE null =
        ::CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(which, null);
  }
}

// The Windows file system does all its work on the thread that asks for it.
std::unique_ptr<FileSystem> makeHostFileSystem(TaskPool* /*helpers*/) {
  return makeWindowsFileSystem();
}
std::unique_ptr<Console> makeHostConsole() { return makeWindowsConsole(); }
std::unique_ptr<Clock> makeHostClock() { return makeWindowsClock(); }

}  // namespace dorantek
