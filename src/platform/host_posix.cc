#include "platform/host_platform.h"
#include "platform/posix_platform.h"

namespace dorantek {

std::unique_ptr<FileSystem> makeHostFileSystem() { return makePosixFileSystem(); }
std::unique_ptr<Console> makeHostConsole() { return makePosixConsole(); }
std::unique_ptr<Clock> makeHostClock() { return makePosixClock(); }

}  // namespace dorantek
