// The POSIX host: the real file system, standard error as the console, the local
// clock; host_posix.cc hands them to main.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace dorantek {

// Opens each of the standard input, output and error that is closed on the null
// device, so that no file the run opens takes its number (and receives console
// text, or is read as the standard input).
void openClosedStandardStreams();

// Its releases of files let go of (and the emptying of large files written
// over) go to `helpers`, which outlives it and every scratch file it makes;
// without helpers they are done at once.
std::unique_ptr<FileSystem> makePosixFileSystem(TaskPool* helpers = nullptr);
// Also installs the stop-signal handling: Ctrl-C is remembered, not fatal, and a
// termination request or hang-up ends the run at the next record.
std::unique_ptr<Console> makePosixConsole();
std::unique_ptr<Clock> makePosixClock();

}  // namespace dorantek
