// Open files of the POSIX host: read, written, scratch and locked, on descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix_errors.h"
#include "platform/taskpool.h"

namespace dorantek::posix_host {

class LaterReleases;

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

// The earlier bytes of a file open for writing, cut off as opening it with
// O_TRUNC would, by whichever comes to it first: a helper thread, or the file's
// writer once it needs the file. A writer that is itself a helper task thus never
// waits for a task handed in after its own.
class Emptying {
 public:
  explicit Emptying(int fd) : fd_(fd) {}
  // Cuts the bytes off, unless that is done already or being done (then waits
  // for it). Returns 0, or the DOS error number of the failure.
  int run();

 private:
  int fd_;
  std::once_flag once_;
  int error_ = kNoError;  // set once, under once_
};

class PosixWritableFile final : public WritableFile {
 public:
  // `emptying`: the file's earlier bytes being cut off, which is done before
  // anything else is done with the file.
  explicit PosixWritableFile(int fd, std::shared_ptr<Emptying> emptying = {},
                             bool syncOnClose = false);
  ~PosixWritableFile() override;
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  int write(const char* data, std::size_t size) override;
  bool writeAt(std::uint64_t offset, const char* data, std::size_t size, int& error) override;
  // The descriptor, once the file is empty; -1 when emptying it failed.
  int descriptor();

  std::optional<DosStamp> lastWriteStamp() override;

  int close() override;

 private:
  // 0 once the file's earlier bytes are gone, or the DOS error number of cutting
  // them off.
  int emptied();

  int fd_;
  std::shared_ptr<Emptying> emptying_;
  int emptyError_ = kNoError;
  bool syncOnClose_;
  std::optional<DosStamp> openedAt_;  // a device or FIFO: the time it was opened
};

// Empties the ordinary file open for writing at `fd`, as opening it with O_TRUNC
// would. A large one is handed to `helpers` to be emptied: the kernel frees what
// it held of the old bytes there, while the run goes on (without helpers, at the
// first write). Returns that emptying (or none), with `error` set when emptying
// at once failed.
std::shared_ptr<Emptying> emptyOpenedFile(int fd, TaskPool* helpers, int& error);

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
