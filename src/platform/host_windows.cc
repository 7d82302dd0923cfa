#include "platform/host_platform.h"
#include "platform/windows_platform.h"

namespace dorantek {

std::unique_ptr<FileSystem> makeHostFileSystem() { return makeWindowsFileSystem(); }
std::unique_ptr<Console> makeHostConsole() { return makeWindowsConsole(); }
std::unique_ptr<Clock> makeHostClock() { return makeWindowsClock(); }

}  // namespace dorantek
