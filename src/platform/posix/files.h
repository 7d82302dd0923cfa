// Open files of the POSIX host: read, written, scratch and locked, on descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_errors.h"
#include "platform/taskpool.h"

namespace dorantek::posix_host {

// Scratch files of a megabyte or more closed on the run's helper threads while
// the run goes on: the kernel frees their pages then, which takes a while, and
// nothing waits for it but the end of the program, when all of it has been
// done.
class LaterReleases {
 public:
  // Hands the closes to `helpers`, which outlives it; without helpers (or with
  // a pool of no threads), each is done at once.
  explicit LaterReleases(TaskPool* helpers = nullptr);
  // Waits for every close handed on.
  ~LaterReleases();
  LaterReleases(const LaterReleases&) = delete;
  LaterReleases& operator=(const LaterReleases&) = delete;
  // Closes `fd`, the last descriptor of a file without a name.
  void close(int fd);

 private:
  TaskPool* const helpers_;  // null when the closes are done at once
  std::mutex mutex_;
  std::vector<std::future<void>> releases_;  // guarded by mutex_
};

// Opens without blocking on a FIFO or device, then restores blocking reads and
// writes.
int openNonBlocking(const std::string& path, int flags);

// `name` must be followed by a 0 byte.
std::optional<FoundFile> regularFile(int directoryFd, std::string_view name, LocalStamps& stamps);

class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd, bool owned = true);
  int descriptor() const;
  ~PosixReadableFile() override;
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  std::ptrdiff_t read(char* buffer, std::size_t size, int& error) override;

  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override;

 private:
  int fd_;
  bool owned_;
  int waitFirst_ = -1;  // 1: poll before reading; -1 until the first read
};

// Writes all `size` bytes to `fd`. Returns 0, or the DOS error number of the
// failure.
int writeAll(int fd, const char* data, std::size_t size);

// How a file that the run writes is closed.
enum class Closing {
  kPlain,
  // Its writing out to the disk started as it is closed: it is to be flushed
  // before it takes its name, and the flush then waits for less.
  kStartWriteBack,
};

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd, Closing closing = Closing::kPlain);
  ~PosixWritableFile() override;
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  int write(const char* data, std::size_t size) override;
  bool writeAt(std::uint64_t offset, const char* data, std::size_t size, int& error) override;
  // The descriptor; -1 once closed.
  int descriptor() const { return fd_; }

  std::optional<DosStamp> lastWriteStamp() override;

  int close() override;

 private:
  int fd_;
  Closing closing_;
  std::optional<DosStamp> openedAt_;  // a device or FIFO: the time it was opened
};

// A scratch file in TMPDIR (or /tmp): without a name from the start where the
// file system allows it, otherwise unlinked as soon as it is made.
std::unique_ptr<ScratchFile> createScratchFile(std::shared_ptr<LaterReleases> releases);

class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

 private:
  int fd_;
};

}  // namespace dorantek::posix_host
