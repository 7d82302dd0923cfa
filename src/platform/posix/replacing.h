// Replacing a file at once on the POSIX host: a finished new version swaps names
// with the old file (rename-exchange, or a plain rename where the host has none),
// and what is let go of (the old file, a large scratch file) is released on the
// run's helper threads, while the run goes on.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_signals.h"
#include "platform/taskpool.h"

namespace dorantek::posix_host {

// Files removed, and scratch files closed, on helper threads while the run goes
// on: letting go of a large file that the kernel still holds in its cache takes
// a while, and nothing waits for it but the end of the program, when all of it
// has been done. A large file goes on a helper task of its own, so that the
// file system frees several at once; small files removed in numbers (the pages
// of a web site) go in batches, a helper task for each, not one for every file.
class LaterReleases {
 public:
  // Hands the releases to `helpers`, which outlives it; without helpers (or
  // with a pool of no threads), each is done at once.
  explicit LaterReleases(TaskPool* helpers = nullptr);
  // Waits for every release handed on.
  ~LaterReleases();
  LaterReleases(const LaterReleases&) = delete;
  LaterReleases& operator=(const LaterReleases&) = delete;
  // Closes `fd`, the last descriptor of a file without a name.
  void close(int fd);
  // Takes the file at `path`, of `bytes` bytes, out of the way at once, under a
  // hidden name of its own beside it (so that `path` may be used again), and
  // removes it from there; without helpers, removes it at once.
  void remove(const std::string& path, std::uint64_t bytes);

 private:
  static constexpr std::size_t kBatch = 16;
  static constexpr std::uint64_t kLarge = 1024 * 1024;

  // Removes the files of the batch on a helper thread. `mutex_` is held.
  void removeBatch();

  TaskPool* const helpers_;  // null when the releases are done at once
  std::mutex mutex_;
  std::vector<std::future<void>> releases_;  // guarded by mutex_
  std::vector<std::string> batch_;           // guarded by mutex_: not yet handed on
  unsigned count_ = 0;                       // guarded by mutex_
};

// Gives the file `from` the name `to`, replacing what is there at once. An
// ordinary file at `to` is swapped with `from` in one step and then removed from
// under the temporary name, aside (LaterReleases): a plain rename over an
// existing file makes some file systems (ext4's replace-by-rename rule) write the
// whole new file out to the disk before the rename returns, so the run would wait
// for the disk as long as the output took to make. Readers see the old file or
// the new one, never neither.
int replaceByRename(const std::string& from, const std::string& to, LaterReleases& releases);

// Gives the finished file `from` the place of the file `to`. A symbolic link
// stays a link: the file it leads to is the one replaced. A device, a FIFO or a
// file of several names is not replaced but written over, the bytes copied
// into it. A replaced file's permissions, owner and group pass to the new one
// where the host lets them.
int publishOver(const std::string& from, const std::string& given, LaterReleases& releases);

// The temporary name of a new version of `path`: hidden, beside it. The name is
// fixed, so that what a killed run left there is found and removed by the next
// run (which holds the board's lock).
std::string replacementPathOf(const std::string& path);

// Creates `path` as a new file, never through a link; what a killed run left
// there goes first (this run holds the board, so it is no one's). Returns the
// descriptor, or -1 with errno set.
int openFresh(const std::string& path);

void syncDirectory(const std::string& directory);

class PosixPendingReplacement final : public PendingReplacement {
 public:
  PosixPendingReplacement(std::string temporary, std::string target,
                          std::shared_ptr<LaterReleases> releases);
  ~PosixPendingReplacement() override;
  PosixPendingReplacement(const PosixPendingReplacement&) = delete;
  PosixPendingReplacement& operator=(const PosixPendingReplacement&) = delete;

  int publish() override;

 private:
  std::string temporary_;
  std::string target_;
  std::shared_ptr<LaterReleases> releases_;
  bool published_ = false;
};

}  // namespace dorantek::posix_host
