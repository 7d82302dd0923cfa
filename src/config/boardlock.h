// One run per board: a run holds an advisory lock on the board's Dorantek.cfg
// from before it reads it until the run ends, so that two runs started at once
// (two scheduled jobs) never write the same lists.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace dorantek {

// Locks Dorantek.cfg in the current directory and returns the lock, which the
// run keeps to its end. Returns null when there is nothing to lock (no such file:
// reading it then gives its own message). Stops the run with "Another dorantek
// run is compiling this board." and exit status 5 when another run holds it.
std::unique_ptr<FileLock> holdBoardLock(FileSystem& fileSystem);

}  // namespace dorantek
