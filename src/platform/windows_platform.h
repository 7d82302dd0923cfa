// The Windows host: the file system through the wide-character Win32 API with
// names converted through CP437, standard error as the console, the local clock.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace dorantek {

std::unique_ptr<FileSystem> makeWindowsFileSystem();
// Also installs the console control handler: Ctrl-C and Ctrl-Break are
// remembered, not fatal; closing the console, logging off and shutting down end
// the run at the next record.
std::unique_ptr<Console> makeWindowsConsole();
std::unique_ptr<Clock> makeWindowsClock();

}  // namespace dorantek
