#include "platform/posix/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/posix_errors.h"
#include "platform/posix_signals.h"

namespace dorantek::posix_host {

namespace {

// Waits until `fd` has input (or its end, or an error) to give. Returns false
// when a stop signal arrived first.
bool waitForInput(int fd) {
  for (;;) {
    if (stopSignalPending()) return false;
    pollfd waits[2] = {{fd, POLLIN, 0}, {stopSignalWakeDescriptor(), POLLIN, 0}};
    const int ready = ::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return true;  // the read itself reports what is wrong
    }
    if (waits[0].revents != 0) return true;
    if (stopSignalPending()) return false;
    drainStopSignalWake();  // a break already taken woke it
  }
}

// A scratch file of a megabyte or more is closed on a helper thread: the kernel
// frees its pages then.
class PosixScratchFile final : public ScratchFile {
 public:
  PosixScratchFile(int fd, std::shared_ptr<LaterReleases> releases);
  ~PosixScratchFile() override;
  PosixScratchFile(const PosixScratchFile&) = delete;
  PosixScratchFile& operator=(const PosixScratchFile&) = delete;

  int write(const char* data, std::size_t size) override;
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override;

 private:
  int fd_;
  std::shared_ptr<LaterReleases> releases_;
  std::uint64_t written_ = 0;
};

PosixScratchFile::PosixScratchFile(int fd, std::shared_ptr<LaterReleases> releases)
    : fd_(fd), releases_(std::move(releases)) {}

PosixScratchFile::~PosixScratchFile() {
  constexpr std::uint64_t kCloseAside = 1024 * 1024;
  if (written_ >= kCloseAside && releases_) {
    releases_->close(fd_);
  } else {
    ::close(fd_);
  }
}

int PosixScratchFile::write(const char* data, std::size_t size) {
  written_ += size;
  return writeAll(fd_, data, size);
}

std::ptrdiff_t PosixScratchFile::readAt(std::uint64_t offset, char* buffer, std::size_t size,
                                        int& error) {
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error = dosErrorOf(errno, IoOperation::kRead);
    return -1;
  }
}

}  // namespace

int openNonBlocking(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<FoundFile> regularFile(int directoryFd, std::string_view name, LocalStamps& stamps) {
  struct stat st {};
  if (::fstatat(directoryFd, name.data(), &st, 0) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FoundFile{std::string(name), static_cast<std::uint64_t>(st.st_size),
                   stamps.of(st.st_mtime)};
}

PosixReadableFile::PosixReadableFile(int fd, bool owned) : fd_(fd), owned_(owned) {}

int PosixReadableFile::descriptor() const { return fd_; }

PosixReadableFile::~PosixReadableFile() {
  if (owned_) ::close(fd_);
}

std::ptrdiff_t PosixReadableFile::read(char* buffer, std::size_t size, int& error) {
  if (waitFirst_ < 0) {
    // A pipe, a FIFO or a terminal is waited for before each read: the
    // standard input, whose blocking mode is not ours to change, and a FIFO
    // the program opened itself without blocking (openRead), which gives no
    // input until a writer has opened it, and its end only once that writer
    // has closed it.
    struct stat st {};
    waitFirst_ = ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) ? 1 : 0;
  }
  for (;;) {
    if (waitFirst_ == 1 && !waitForInput(fd_)) {
      error = kInterrupted;
      return -1;
    }
    const ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return got;
    const int failure = errno;
    if (failure == EINTR || failure == EAGAIN) {
      if (failure == EINTR && !stopSignalPending()) continue;
      // EAGAIN: nothing yet from a descriptor that does not block, which is
      // not its end; the wait ends with input or with a stop signal.
      if (failure == EAGAIN && waitForInput(fd_)) continue;
      error = kInterrupted;
      return -1;
    }
    error = dosErrorOf(failure, IoOperation::kRead);
    return -1;
  }
}

std::ptrdiff_t PosixReadableFile::readAt(std::uint64_t offset, char* buffer, std::size_t size,
                                         int& error) {
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error = dosErrorOf(errno, IoOperation::kRead);
    return -1;
  }
}

int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return dosErrorOf(errno, IoOperation::kWrite);
    if (done == 0) return kWriteError;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return kNoError;
}

LaterReleases::LaterReleases(TaskPool* helpers)
    : helpers_(helpers != nullptr && helpers->threads() > 0 ? helpers : nullptr) {}

LaterReleases::~LaterReleases() {
  for (std::future<void>& release : releases_) release.wait();
}

void LaterReleases::close(int fd) {
  if (helpers_ == nullptr) {
    ::close(fd);
    return;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  releases_.push_back(helpers_->add([fd] { ::close(fd); }));
}

PosixWritableFile::PosixWritableFile(int fd, Closing closing) : fd_(fd), closing_(closing) {
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
    openedAt_ = stampOfHostTime(std::time(nullptr));
  }
}

PosixWritableFile::~PosixWritableFile() {
  if (fd_ >= 0) ::close(fd_);
}

int PosixWritableFile::write(const char* data, std::size_t size) {
  return writeAll(fd_, data, size);
}

bool PosixWritableFile::writeAt(std::uint64_t offset, const char* data, std::size_t size,
                                int& error) {
  error = kNoError;
  while (size > 0) {
    const ssize_t done = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno == ESPIPE) return false;  // a FIFO or device
    if (done <= 0) {
      error = done < 0 ? dosErrorOf(errno, IoOperation::kWrite) : kWriteError;
      return true;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
  return true;
}

std::optional<DosStamp> PosixWritableFile::lastWriteStamp() {
  if (openedAt_) return openedAt_;
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return stampOfHostTime(st.st_mtime);
}

int PosixWritableFile::close() {
  if (fd_ < 0) return kNoError;
#ifdef __linux__
  // Without waiting for it: the disk takes the file while the run goes on, so
  // that flushing every file the run publishes costs little more than the last
  // of them (on the 400,000-file board's every output, 28 ms against 120 ms of
  // flushes on the helper threads; bench/README.md).
  if (closing_ == Closing::kStartWriteBack) {
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
#endif
  const int result = ::close(fd_);
  fd_ = -1;
  // After EINTR the descriptor is gone on this host and nothing more is known.
  if (result == 0 || errno == EINTR) return kNoError;
  return noteHostError(errno, kWriteError);
}

std::unique_ptr<ScratchFile> createScratchFile(std::shared_ptr<LaterReleases> releases) {
  const char* variable = std::getenv("TMPDIR");
  const std::string directory = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string path = directory + "/dorantek-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    ::unlink(path.c_str());
  }
  return std::make_unique<PosixScratchFile>(fd, std::move(releases));
}

}  // namespace dorantek::posix_host
