#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/host_platform.h"
#include "platform/windows_host.h"
#include "platform/windows_platform.h"

namespace dorantek {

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

std::unique_ptr<FileSystem> makeHostFileSystem() { return makeWindowsFileSystem(); }
std::unique_ptr<Console> makeHostConsole() { return makeWindowsConsole(); }
std::unique_ptr<Clock> makeHostClock() { return makeWindowsClock(); }

}  // namespace dorantek
