// One run per board: a run holds an advisory lock on the board itself, a hidden
// lock file in its directory, from the moment Dorantek.cfg has been opened
// until the run ends, so that two runs started at once (two scheduled jobs)
// never write the same lists. The lock file is the board's, not the file that
// happens to be behind the name Dorantek.cfg: an editor or a deploy that
// replaces the configuration does not let a second run in. It is never
// removed.
#pragma once

#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace dorantek {

// The lock file, in the board's directory. Hidden: no record's wildcard finds it.
inline constexpr std::string_view kBoardLockName = ".dorantek-lock";

// Locks the board in the current directory, making the lock file when it is
// missing, and Dorantek.cfg as well (all that is locked where the lock file
// cannot be made, in a read-only directory); returns the locks, which the run
// keeps to its end. Stops the run with "Another dorantek run is compiling this
// board." and exit status 5 when another run holds either. Call only once
// Dorantek.cfg has been opened: a run that finds none makes nothing.
std::unique_ptr<FileLock> holdBoardLock(FileSystem& fileSystem);

}  // namespace dorantek
