#include "config/boardlock.h"

#include "config/listconfig.h"
#include "core/stop.h"

namespace dorantek {

std::unique_ptr<FileLock> holdBoardLock(FileSystem& fileSystem) {
  bool busy = false;
  const ResolvedPath config = fileSystem.resolve(kConfigFileName);
  auto lock = fileSystem.lockExclusive(config.hostPath, Locking::kExistingFile, busy);
  if (busy) endedStop(kExitBoardBusy, "Another dorantek run is compiling this board.");
  return lock;
}

}  // namespace dorantek
