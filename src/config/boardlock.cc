#include "config/boardlock.h"

#include <utility>

#include "config/listconfig.h"
#include "core/stop.h"

namespace dorantek {

namespace {

// The locks a run holds, let go of together.
class BoardLocks final : public FileLock {
 public:
  BoardLocks(std::unique_ptr<FileLock> board, std::unique_ptr<FileLock> config)
      : board_(std::move(board)), config_(std::move(config)) {}

 private:
  std::unique_ptr<FileLock> board_;
  std::unique_ptr<FileLock> config_;
};

}  // namespace

std::unique_ptr<FileLock> holdBoardLock(FileSystem& fileSystem) {
  const auto refuse = [] {
    endedStop(kExitBoardBusy, "Another dorantek run is compiling this board.");
  };
  bool busy = false;
  auto board = fileSystem.lockExclusive(kBoardLockName, Locking::kMakeFile, busy);
  if (busy) refuse();
  // Dorantek.cfg too, for a run that cannot make the lock file (a read-only
  // board directory) and locks only the configuration.
  const ResolvedPath config = fileSystem.resolve(kConfigFileName);
  auto configLock = fileSystem.lockExclusive(config.hostPath, Locking::kExistingFile, busy);
  if (busy) refuse();
  return std::make_unique<BoardLocks>(std::move(board), std::move(configLock));
}

}  // namespace dorantek
