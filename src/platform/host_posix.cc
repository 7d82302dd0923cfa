/*
 * Binds the host interface to POSIX: the makers forward to the posix_platform.h functions, while
 * separators, line end and arguments are answered here.
 */
#include "platform/host_platform.h"
#include "platform/posix_platform.h"

namespace dorantek {

std::string_view hostSeparators() { return "/"; }

std::string_view hostLineEnd() { return "\n"; }

std::vector<std::string> hostArguments(int argc, char** argv) {
  // With `argc` 0, `argv + 1` would lie past `argv + argc`, an invalid range; with 3, two strings
  // are copied.
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

void openClosedHostStreams() { openClosedStandardStreams(); }

std::unique_ptr<FileSystem> makeHostFileSystem(TaskPool* helpers) {
  return makePosixFileSystem(helpers);
}
std::unique_ptr<Console> makeHostConsole() { return makePosixConsole(); }
std::unique_ptr<Clock> makeHostClock() { return makePosixClock(); }

}  // namespace dorantek
