// The file system of a POSIX host, seen through DOS paths.
//
// A name on disk in UTF-8 whose characters all have a CP437 form is seen as that
// CP437 name; every other name as its bytes. A DOS path is resolved one component
// at a time: an entry of exactly that spelling wins, then one whose CP437 form is
// exactly it, then one that matches as its bytes without regard to case, then
// one whose form does, the first in byte order of each; a component that matches
// nothing keeps its spelling (so a new file is created as the configuration
// spells it). "C:" stands for the directory in $DORANTEK_DRIVE_C; a drive
// without a variable does not exist. A path that starts with a separator and
// names no drive lies on the current drive: the mapped drive whose directory
// holds the current directory, or the host's root when none does. "." is the same directory; ".."
// never climbs above the root of its drive. Names starting with "." are hidden; searches find only
// regular files.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/cp437.h"
#include "core/textutil.h"
#include "platform/dospath.h"
#include "platform/filecopy.h"
#include "platform/posix_errors.h"
#include "platform/posix_platform.h"
#include "platform/posix_signals.h"

namespace dorantek {

namespace {

// ---------------------------------------------------------------------------
// Path resolution

struct HostPath {
  bool driveMapped = true;
  std::string path;             // the host path; "." for the current directory
  std::string directory;        // the host path of the containing directory
  bool namesDirectory = false;  // the DOS path ended with a separator
};

std::string joinHost(const std::string& directory, std::string_view name) {
  if (directory.empty() || directory == ".") return std::string(name);
  std::string out = directory;
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool entryExists(const std::string& hostPath) {
  struct stat st {};
  return ::lstat(hostPath.c_str(), &st) == 0;
}

// Lists the names in `directory` (hidden ones too), or nothing when it cannot be
// read.
std::vector<std::string> readDirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when `a` and `b`, taken at two times, show the same directory unchanged.
bool sameDirectory(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && sameTime(a.st_mtim, b.st_mtim) &&
         sameTime(a.st_ctim, b.st_ctim);
}

// A directory's entries change only together with its modification time, so
// what was read of it holds while its identity and times are as they were; but a
// change within the same clock tick as the read can leave its time as it was. So
// only what was read of a directory unchanged for two seconds before is kept.
bool settled(const struct stat& status) {
  constexpr std::time_t kSettledSeconds = 2;
  const std::time_t now = std::time(nullptr);
  return now - status.st_mtim.tv_sec >= kSettledSeconds &&
         now - status.st_ctim.tv_sec >= kSettledSeconds;
}

// The names of directories on the way to the areas, kept for the next
// resolution through them. Every area's path starts with the same directories;
// reading them again for each area costs more than its file look-ups on a board of
// small areas. A directory is kept while it is unchanged and settled. Serves any
// number of threads.
class ComponentCache {
 public:
  // The spelling in `directory`, whose current status is `status`, of the entry
  // that `component` names other than by its exact bytes, or `component` itself
  // when none does: a name in UTF-8 whose CP437 form is exactly `component`,
  // then a name that matches case-blind as its bytes, then one whose CP437 form
  // does; the first in byte order of each.
  std::string match(const std::string& directory, std::string_view component,
                    const struct stat& status) {
    std::string key;
    for (const char c : component) key.push_back(foldCase(c));
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = directories_.find(directory);
    if (it == directories_.end() || !sameDirectory(it->second.status, status)) {
      if (it != directories_.end()) directories_.erase(it);
      Names names;
      readNames(directory, names);
      if (!settled(status) || names.size() > kMaxNames) return pick(names, key, component);
      if (directories_.size() >= kMaxDirectories) directories_.clear();
      it = directories_.emplace(directory, Directory{status, std::move(names)}).first;
    }
    return pick(it->second.names, key, component);
  }

 private:
  // The names that fold alike: the first spelling in byte order of those seen
  // as their bytes (empty when none is), and the names in UTF-8 by their CP437
  // form, in byte order of (form, spelling).
  struct Alike {
    std::string raw;
    std::vector<std::pair<std::string, std::string>> converted;
  };
  // Folded name (of the form, for a converted name) -> the names that fold to it.
  using Names = std::unordered_map<std::string, Alike>;
  struct Directory {
    struct stat status;
    Names names;
  };
  static constexpr std::size_t kMaxDirectories = 16;
  static constexpr std::size_t kMaxNames = 8192;

  static void readNames(const std::string& directory, Names& names) {
    for (std::string& name : readDirectoryNames(directory)) {
      if (std::optional<std::string> form = utf8NameToCp437(name)) {
        auto& converted = names[foldCase(*form)].converted;
        std::pair<std::string, std::string> entry{std::move(*form), std::move(name)};
        converted.insert(std::lower_bound(converted.begin(), converted.end(), entry),
                         std::move(entry));
        continue;
      }
      Alike& alike = names[foldCase(name)];
      if (alike.raw.empty() || name < alike.raw) alike.raw = std::move(name);
    }
  }
  static std::string pick(const Names& names, const std::string& key, std::string_view component) {
    const auto it = names.find(key);
    if (it == names.end()) return std::string(component);
    const Alike& alike = it->second;
    for (const auto& [form, spelling] : alike.converted) {
      if (form == component) return spelling;
    }
    if (!alike.raw.empty()) return alike.raw;
    return alike.converted.empty() ? std::string(component) : alike.converted.front().second;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Directory> directories_;  // guarded by mutex_
};

// The spelling on disk of `component` within `directory`.
std::string matchComponent(const std::string& directory, std::string_view component,
                           ComponentCache& cache) {
  if (entryExists(joinHost(directory, component))) return std::string(component);
  // Taken before the directory is read, so that a change during the read shows
  // at the next resolution.
  struct stat status {};
  if (::stat(directory.empty() ? "." : directory.c_str(), &status) != 0) {
    return std::string(component);  // nothing can be read there
  }
  return cache.match(directory, component, status);
}

// The number of components in an absolute host path ("/" has none).
int depthOf(std::string_view absolute) {
  int depth = 0;
  for (std::size_t i = 0; i < absolute.size(); ++i) {
    if (absolute[i] != '/' && (i == 0 || absolute[i - 1] == '/')) ++depth;
  }
  return depth;
}

// The drive the current directory lies on: the mapped drive whose directory
// holds it (the most specific; the first letter when two are alike), or the
// host's root. `depth` counts the levels from that root down to the current
// directory.
struct CurrentDrive {
  std::string root = "/";
  int depth = 0;
  char letter = 0;  // 0 for the host's root
};

CurrentDrive currentDrive() {
  CurrentDrive out;
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return out;
  const std::string current = cwd;
  std::free(cwd);
  out.depth = depthOf(current);
  std::size_t bestLength = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* mapped = std::getenv(driveVariableName(letter).c_str());
    if (mapped == nullptr || *mapped == '\0') continue;
    char* real = ::realpath(mapped, nullptr);
    if (real == nullptr) continue;
    std::string root = real;
    std::free(real);
    const bool holds = root == "/" || current == root ||
                       (current.compare(0, root.size(), root) == 0 && current[root.size()] == '/');
    if (holds && (bestLength == 0 || root.size() > bestLength)) {
      bestLength = root.size();
      out.root = mapped;
      out.depth = depthOf(current) - depthOf(root);
      out.letter = letter;
    }
  }
  return out;
}

// The drive letters (bit 0 for A:) that a path has used without a mapping, and
// those of them already handed out for a warning. Paths are resolved on every
// look-up thread; a letter is only noted on the path's failure, and once.
std::atomic<std::uint32_t> unmappedDrivesUsed{0};
std::atomic<std::uint32_t> unmappedDrivesTold{0};

void noteUnmappedDrive(char letter) {
  const std::uint32_t bit = std::uint32_t{1} << (letter - 'A');
  if ((unmappedDrivesUsed.load(std::memory_order_relaxed) & bit) == 0) {
    unmappedDrivesUsed.fetch_or(bit, std::memory_order_relaxed);
  }
}

HostPath resolve(std::string_view dosPath, ComponentCache& cache) {
  const DosPath parsed = parseDosPath(dosPath);
  HostPath out;
  std::string base;
  const bool relative = parsed.drive == 0 && !parsed.fromRoot;
  if (parsed.drive != 0) {
    const char* mapped = std::getenv(driveVariableName(parsed.drive).c_str());
    if (mapped == nullptr || *mapped == '\0') {
      out.driveMapped = false;
      if (parsed.drive >= 'A' && parsed.drive <= 'Z') noteUnmappedDrive(parsed.drive);
      return out;
    }
    base = mapped;
  } else if (parsed.fromRoot) {
    base = currentDrive().root;
  } else {
    base = ".";
  }
  // Host spellings below `base`; a relative path may start with ".." entries, up
  // to the root of the current drive.
  std::vector<std::string> parts;
  int ups = 0;
  int climbable = -1;  // learnt at the first ".." that needs it
  const auto join = [&](std::size_t count) {
    std::string path = base;
    for (std::size_t i = 0; i < count; ++i) path = joinHost(path, parts[i]);
    return path;
  };
  std::string current = base;
  for (const std::string_view component : parsed.components) {
    if (component == ".") continue;
    if (component == "..") {
      if (parts.size() > static_cast<std::size_t>(ups)) {
        parts.pop_back();
      } else if (relative) {
        if (climbable < 0) climbable = currentDrive().depth;
        if (ups < climbable) {
          parts.emplace_back("..");
          ++ups;
        }
      }
      current = join(parts.size());
      continue;
    }
    parts.push_back(matchComponent(current, component, cache));
    current = joinHost(current, parts.back());
  }
  const std::string_view last =
      parsed.components.empty() ? std::string_view() : parsed.components.back();
  out.namesDirectory =
      parsed.endsWithSeparator || parsed.components.empty() || last == "." || last == "..";
  out.path = current;
  out.directory = out.namesDirectory || parts.empty() ? current : join(parts.size() - 1);
  return out;
}

bool isDirectory(const std::string& hostPath) {
  struct stat st {};
  return ::stat(hostPath.empty() ? "." : hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The DOS error of a failed open or create of `host`.
int openError(int hostError, const HostPath& host, IoOperation operation) {
  if (hostError == ENOENT && !isDirectory(host.directory)) {
    return noteHostError(hostError, kPathNotFound);
  }
  return dosErrorOf(hostError, operation);
}

// A DOS path without a file name names a directory: opening it as a file is
// denied when the directory exists, and a path not found otherwise.
int directoryAsFileError(const HostPath& host) {
  return isDirectory(host.path) ? kAccessDenied : kPathNotFound;
}

// Runs `work` on a helper thread of its own; when no thread can be had, when its
// result is first asked for.
template <typename Work>
std::future<std::invoke_result_t<Work&>> aside(Work work) {
  try {
    return std::async(std::launch::async, [work] {
      prepareHelperThread();
      return work();
    });
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, work);
  }
}

// Files removed, and scratch files closed, on helper threads while the run goes
// on: letting go of a large file that the kernel still holds in its cache takes
// a while, and nothing waits for it but the end of the program, when all of it
// has been done. Files removed in numbers (the pages of a web site) go in
// batches, a helper thread for each, not one for every file.
class LaterReleases {
 public:
  ~LaterReleases() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      removeBatch();
    }
    for (std::future<void>& release : releases_) release.wait();
  }
  // Closes `fd`, the last descriptor of a file without a name.
  void close(int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    releases_.push_back(aside([fd] { ::close(fd); }));
  }
  // Takes the file at `path` out of the way at once, under a hidden name of its
  // own beside it (so that `path` may be used again), and removes it from there.
  void remove(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::string away = path.substr(0, base) + "." + path.substr(base) + ".old-" +
                             std::to_string(::getpid()) + "-" + std::to_string(++count_);
    if (::rename(path.c_str(), away.c_str()) != 0) {
      ::unlink(path.c_str());
      return;
    }
    batch_.push_back(away);
    // The first goes at once, so that one large file is let go of while the
    // run goes on; later ones once a batch is full.
    if (count_ == 1 || batch_.size() == kBatch) removeBatch();
  }

 private:
  static constexpr std::size_t kBatch = 16;

  // Removes the files of the batch on a helper thread. `mutex_` is held.
  void removeBatch() {
    if (batch_.empty()) return;
    releases_.push_back(aside([paths = std::move(batch_)] {
      for (const std::string& path : paths) ::unlink(path.c_str());
    }));
    batch_.clear();
  }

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
int replaceByRename(const std::string& from, const std::string& to, LaterReleases& releases) {
#ifdef RENAME_EXCHANGE
  struct stat target {};
  if (::lstat(to.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
      ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    // The previous file, now under the temporary name; if it cannot go, the
    // new one is in place all the same.
    releases.remove(from);
    return kNoError;
  }
#else
  (void)releases;
#endif
  if (::rename(from.c_str(), to.c_str()) != 0) return dosErrorOf(errno, IoOperation::kWrite);
  return kNoError;
}

// Opens without blocking on a FIFO or device, then restores blocking reads and
// writes.
int openNonBlocking(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// `name` must be followed by a 0 byte.
std::optional<FoundFile> regularFile(int directoryFd, std::string_view name, LocalStamps& stamps) {
  struct stat st {};
  if (::fstatat(directoryFd, name.data(), &st, 0) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FoundFile{std::string(name), static_cast<std::uint64_t>(st.st_size),
                   stamps.of(st.st_mtime)};
}

bool isHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// ---------------------------------------------------------------------------
// Files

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

class PosixReadableFile final : public ReadableFile {
 public:
  explicit PosixReadableFile(int fd, bool owned = true) : fd_(fd), owned_(owned) {}
  int descriptor() const { return fd_; }
  ~PosixReadableFile() override {
    if (owned_) ::close(fd_);
  }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  std::ptrdiff_t read(char* buffer, std::size_t size, int& error) override {
    if (waitFirst_ < 0) {
      // The standard input may be a terminal or pipe shared with the parent,
      // whose blocking mode is not ours to change: it is waited for before each
      // read. A FIFO the program opened itself reads without blocking instead
      // (openRead), so that one that no writer ever opened reads as empty.
      struct stat st {};
      waitFirst_ = !owned_ && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) ? 1 : 0;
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

  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      error = dosErrorOf(errno, IoOperation::kRead);
      return -1;
    }
  }

 private:
  int fd_;
  bool owned_;
  int waitFirst_ = -1;  // 1: poll before reading; -1 until the first read
};

// Writes all `size` bytes to `fd`. Returns 0, or the DOS error number of the
// failure.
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

// Copies the file `from` over the file `to`, which keeps its place and its
// other names, and removes `from`.
int copyOver(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return dosErrorOf(errno, IoOperation::kRead);
  const int out = openNonBlocking(to, O_WRONLY | O_TRUNC);
  if (out < 0) {
    const int error = dosErrorOf(errno, IoOperation::kCreate);
    ::close(in);
    return error;
  }
  int error = kNoError;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = dosErrorOf(errno, IoOperation::kRead);
    if (got <= 0) break;
    error = writeAll(out, buffer.data(), static_cast<std::size_t>(got));
    if (error != kNoError) break;
  }
  ::close(in);
  if (::close(out) != 0 && error == kNoError) error = kWriteError;
  if (error == kNoError) ::unlink(from.c_str());
  return error;
}

// Gives the finished file `from` the place of the file `to`. A symbolic link
// stays a link: the file it leads to is the one replaced. A device, a FIFO or a
// file of several names is not replaced but written over, the bytes copied
// into it. A replaced file's permissions, owner and group pass to the new one
// where the host lets them.
int publishOver(const std::string& from, const std::string& given, LaterReleases& releases) {
  std::string to = given;
  struct stat target {};
  if (::lstat(to.c_str(), &target) == 0 && S_ISLNK(target.st_mode)) {
    if (char* real = ::realpath(to.c_str(), nullptr)) {
      to = real;
      std::free(real);
    }
  }
  if (::stat(to.c_str(), &target) == 0) {
    if (!S_ISREG(target.st_mode) || target.st_nlink > 1) return copyOver(from, to);
    (void)::chown(from.c_str(), target.st_uid, target.st_gid);
    (void)::chmod(from.c_str(), target.st_mode & 07777);
  }
  return replaceByRename(from, to, releases);
}

class PosixWritableFile final : public WritableFile {
 public:
  // `emptying`: the file's earlier bytes being cut off on a helper thread, which
  // is waited for before anything else is done with the file.
  explicit PosixWritableFile(int fd, std::future<int> emptying = {}, bool syncOnClose = false)
      : fd_(fd), emptying_(std::move(emptying)), syncOnClose_(syncOnClose) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
      openedAt_ = stampOfHostTime(std::time(nullptr));
    }
  }
  ~PosixWritableFile() override {
    emptied();
    if (fd_ >= 0) ::close(fd_);
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  int write(const char* data, std::size_t size) override {
    if (const int error = emptied(); error != kNoError) return error;
    return writeAll(fd_, data, size);
  }
  bool writeAt(std::uint64_t offset, const char* data, std::size_t size, int& error) override {
    if (const int failed = emptied(); failed != kNoError) {
      error = failed;
      return true;
    }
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
  // The descriptor, once the file is empty; -1 when emptying it failed.
  int descriptor() { return emptied() == kNoError ? fd_ : -1; }

  std::optional<DosStamp> lastWriteStamp() override {
    emptied();
    if (openedAt_) return openedAt_;
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    return stampOfHostTime(st.st_mtime);
  }

  int close() override {
    if (fd_ < 0) return kNoError;
    const int emptyError = emptied();
    // A file that is to replace another goes to the disk before it takes the
    // other's name, so that a crash after the rename cannot leave an empty file.
    const bool synced = !syncOnClose_ || ::fsync(fd_) == 0;
    const int syncErrno = errno;
    const int result = ::close(fd_);
    fd_ = -1;
    if (emptyError != kNoError) return emptyError;
    if (!synced) return dosErrorOf(syncErrno, IoOperation::kWrite);
    // After EINTR the descriptor is gone on this host and nothing more is known.
    if (result == 0 || errno == EINTR) return kNoError;
    return noteHostError(errno, kWriteError);
  }

 private:
  // 0 once the file's earlier bytes are gone, or the DOS error number of cutting
  // them off.
  int emptied() {
    if (emptying_.valid()) emptyError_ = emptying_.get();
    return emptyError_;
  }

  int fd_;
  std::future<int> emptying_;
  int emptyError_ = kNoError;
  bool syncOnClose_;
  std::optional<DosStamp> openedAt_;  // a device or FIFO: the time it was opened
};

// The temporary name of a new version of `path`: hidden, beside it. The name is
// fixed, so that what a killed run left there is found and removed by the next
// run (which holds the board's lock).
std::string replacementPathOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + ".dorantek-new";
}

// Creates `path` as a new file, never through a link; what a killed run left
// there goes first (this run holds the board, so it is no one's). Returns the
// descriptor, or -1 with errno set.
int openFresh(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST || attempt > 0) return fd;
    if (::unlink(path.c_str()) != 0) {
      errno = EEXIST;
      return -1;
    }
  }
}

void syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

class PosixPendingReplacement final : public PendingReplacement {
 public:
  PosixPendingReplacement(std::string temporary, std::string target,
                          std::shared_ptr<LaterReleases> releases)
      : temporary_(std::move(temporary)),
        target_(std::move(target)),
        releases_(std::move(releases)) {}
  ~PosixPendingReplacement() override {
    if (!published_) ::unlink(temporary_.c_str());
  }
  PosixPendingReplacement(const PosixPendingReplacement&) = delete;
  PosixPendingReplacement& operator=(const PosixPendingReplacement&) = delete;

  int publish() override {
    if (published_) return kNoError;
    if (const int error = replaceByRename(temporary_, target_, *releases_); error != kNoError) {
      return error;
    }
    published_ = true;
    const std::size_t slash = target_.rfind('/');
    syncDirectory(slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash));
    return kNoError;
  }

 private:
  std::string temporary_;
  std::string target_;
  std::shared_ptr<LaterReleases> releases_;
  bool published_ = false;
};

// Empties the ordinary file open for writing at `fd`, as opening it with O_TRUNC
// would. A large one is emptied on a helper thread: the kernel frees what it held
// of the old bytes there, while the run goes on (or, without a thread, at the
// first write). Returns the helper's future (or none), with `error` set when
// emptying at once failed.
std::future<int> emptyOpenedFile(int fd, int& error) {
  constexpr off_t kEmptiedAside = 1024 * 1024;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return {};
  if (st.st_size >= kEmptiedAside) {
    return aside([fd] {
      return ::ftruncate(fd, 0) == 0 ? kNoError : dosErrorOf(errno, IoOperation::kWrite);
    });
  }
  if (::ftruncate(fd, 0) != 0) error = dosErrorOf(errno, IoOperation::kCreate);
  return {};
}

// A scratch file of a megabyte or more is closed on a helper thread: the kernel
// frees its pages then.
class PosixScratchFile final : public ScratchFile {
 public:
  PosixScratchFile(int fd, std::shared_ptr<LaterReleases> releases)
      : fd_(fd), releases_(std::move(releases)) {}
  ~PosixScratchFile() override {
    constexpr std::uint64_t kCloseAside = 1024 * 1024;
    if (written_ >= kCloseAside && releases_) {
      releases_->close(fd_);
    } else {
      ::close(fd_);
    }
  }
  PosixScratchFile(const PosixScratchFile&) = delete;
  PosixScratchFile& operator=(const PosixScratchFile&) = delete;

  int write(const char* data, std::size_t size) override {
    written_ += size;
    return writeAll(fd_, data, size);
  }
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      error = dosErrorOf(errno, IoOperation::kRead);
      return -1;
    }
  }

 private:
  int fd_;
  std::shared_ptr<LaterReleases> releases_;
  std::uint64_t written_ = 0;
};

// A scratch file in TMPDIR (or /tmp): without a name from the start where the
// file system allows it, otherwise unlinked as soon as it is made.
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

class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

 private:
  int fd_;
};

// ---------------------------------------------------------------------------
// Directory look-ups

// True for a failure of the process's own descriptor limit, or the system's:
// it passes once descriptors are given back.
bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// Opens the directory at `path` for reading its entries. Another thread may
// give its descriptors back soon, so a lack of them is waited out for a moment.
// Returns null with errno set when it cannot.
DIR* openEntries(const std::string& path) {
  constexpr int kAttempts = 20;
  for (int attempt = 0;; ++attempt) {
    DIR* dir = ::opendir(path.c_str());
    if (dir != nullptr || !outOfDescriptors(errno) || attempt == kAttempts) return dir;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Byte order of two names with ASCII letters folded to lower case.
int compareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(foldCase(a[i]));
    const auto y = static_cast<unsigned char>(foldCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool startsWithFolded(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && equalsIgnoringCase(name.substr(0, prefix.size()), prefix);
}

// The non-hidden names of one directory, read once, searchable without regard
// to case and, for patterns, in byte order. A name spelled in UTF-8 whose
// characters all have a CP437 form is searched as that CP437 name (its form);
// every other name as its bytes. The names lie in one block, each followed by a
// 0 byte, and a converted name's form by the name itself; a hash table over the
// folded forms finds the names that fold alike, chained in byte order. A
// pattern with a literal start looks only at the names that start so, found by
// a binary search in the names' folded order.
// Once built, an index is only read: any number of threads may search it at once.
class DirectoryIndex {
 public:
  // An index of no names that is not complete.
  DirectoryIndex() = default;

  // Reads the names of the open directory `dir` from its start; leaves it open.
  explicit DirectoryIndex(DIR* dir) {
    ::rewinddir(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (isHidden(name)) continue;
      const std::optional<std::string> form = utf8NameToCp437(name);
      const std::string_view seen = form ? std::string_view(*form) : name;
      const bool unspellable = !form && isUtf8WithoutCp437Form(name);
      entries_.push_back({static_cast<std::uint64_t>(entry->d_ino),
                          static_cast<std::uint32_t>(names_.size()),
                          static_cast<std::uint32_t>(seen.size()), kNone, entry->d_type,
                          form.has_value(), unspellable});
      hasUnspellable_ = hasUnspellable_ || unspellable;
      names_.append(seen).push_back('\0');
      if (form) {
        names_.append(name).push_back('\0');
        hasForms_ = true;
      }
    }
    complete_ = errno == 0;
    std::size_t slots = 16;
    while (slots < entries_.size() * 2) slots *= 2;
    table_.assign(slots, kNone);
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      if (!entries_[i].unspellable) insert(i);
    }
  }

  DirectoryIndex(const DirectoryIndex&) = delete;
  DirectoryIndex& operator=(const DirectoryIndex&) = delete;

  // False when the directory could not be read to its end: the index then lacks
  // names that are there.
  bool complete() const { return complete_; }
  std::size_t size() const { return entries_.size(); }

  // Calls `visit(form, name)` with each name that `name` matches (case-blind,
  // wildcards allowed), in byte order of their forms, until it returns true;
  // `form` is the CP437 name it is seen as, `name` its spelling on disk, which
  // ends in a 0 byte just past its view. Of the names `name` matches without
  // wildcards, a converted name whose form is exactly `name` comes first and
  // the other converted names last.
  template <typename Visit>
  void forEachMatch(std::string_view name, Visit visit) const {
    if (!hasWildcards(name)) {
      const std::uint32_t group = groupOf(name);
      if (!hasForms_) {
        for (std::uint32_t i = group; i != kNone; i = entries_[i].next) {
          if (visit(nameOf(i), nameOf(i))) return;
        }
        return;
      }
      const auto pass = [&](auto takes) {
        for (std::uint32_t i = group; i != kNone; i = entries_[i].next) {
          if (takes(i) && visit(nameOf(i), diskNameOf(i))) return true;
        }
        return false;
      };
      if (pass([&](std::uint32_t i) { return entries_[i].converted && nameOf(i) == name; })) return;
      if (pass([&](std::uint32_t i) { return !entries_[i].converted; })) return;
      pass([&](std::uint32_t i) { return entries_[i].converted && nameOf(i) != name; });
      return;
    }
    const std::string_view prefix = name.substr(0, name.find_first_of("?*"));
    if (prefix.empty()) {
      for (const std::uint32_t i : byteOrder()) {
        if (wildcardMatch(name, nameOf(i)) && visit(nameOf(i), diskNameOf(i))) return;
      }
      return;
    }
    const std::vector<std::uint32_t>& folded = foldedOrder();
    auto it = std::lower_bound(folded.begin(), folded.end(), prefix,
                               [this](std::uint32_t i, std::string_view key) {
                                 return compareFolded(nameOf(i), key) < 0;
                               });
    std::vector<std::uint32_t> matches;
    for (; it != folded.end() && startsWithFolded(nameOf(*it), prefix); ++it) {
      if (wildcardMatch(name, nameOf(*it))) matches.push_back(*it);
    }
    std::sort(matches.begin(), matches.end(),
              [this](std::uint32_t a, std::uint32_t b) { return inByteOrder(a, b); });
    for (const std::uint32_t i : matches) {
      if (visit(nameOf(i), diskNameOf(i))) return;
    }
  }

  // Calls `visit(name, inode, type)` for each name as spelled on disk, in the
  // order read; the inode and type are the directory entry's (DT_REG, DT_LNK,
  // DT_UNKNOWN, ...).
  template <typename Visit>
  void forEachEntry(Visit visit) const {
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      visit(diskNameOf(i), entries_[i].inode, entries_[i].type);
    }
  }

  // True when a name on disk may be spelled exactly `name`: surely when one is,
  // and also for any name with a byte above 0x7F in a directory of converted
  // names, which are not searched by their spelling.
  bool contains(std::string_view name) const {
    if (hasForms_ && std::any_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      return true;
    }
    for (std::uint32_t i = groupOf(name); i != kNone; i = entries_[i].next) {
      if (nameOf(i) == name) return true;
    }
    return false;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Entry {
    std::uint64_t inode;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t next;  // the next name that folds alike, in byte order
    unsigned char type;
    bool converted;    // the name is spelled in UTF-8; its form is held first
    bool unspellable;  // in UTF-8 with a character that has no CP437 form: never matched
  };
  static_assert(sizeof(Entry) == 24);

  // The name as it is seen: the form of a converted name.
  std::string_view nameOf(std::uint32_t i) const {
    return std::string_view(names_.data() + entries_[i].offset, entries_[i].length);
  }
  // The name as spelled on disk.
  std::string_view diskNameOf(std::uint32_t i) const {
    if (!entries_[i].converted) return nameOf(i);
    return std::string_view(names_.data() + entries_[i].offset + entries_[i].length + 1);
  }
  // Byte order of the forms; a name seen as its bytes before a converted name
  // of the same form.
  bool inByteOrder(std::uint32_t a, std::uint32_t b) const {
    const int order = nameOf(a).compare(nameOf(b));
    return order != 0 ? order < 0 : !entries_[a].converted && entries_[b].converted;
  }

  static std::size_t foldedHash(std::string_view name) {
    std::uint64_t h = kFnvOffsetBasis;
    for (const char c : name) h = fnv1aAdd(h, static_cast<unsigned char>(foldCase(c)));
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  // The slot of the group that `name` folds into, or the empty slot where it
  // would go.
  std::size_t slotOf(std::string_view name) const {
    const std::size_t mask = table_.size() - 1;
    std::size_t slot = foldedHash(name) & mask;
    while (table_[slot] != kNone && !equalsIgnoringCase(nameOf(table_[slot]), name)) {
      slot = (slot + 1) & mask;
    }
    return slot;
  }

  // The first name in byte order of the group `name` folds into, or kNone.
  std::uint32_t groupOf(std::string_view name) const {
    return table_.empty() ? kNone : table_[slotOf(name)];
  }

  void insert(std::uint32_t i) {
    const std::size_t slot = slotOf(nameOf(i));
    std::uint32_t* link = &table_[slot];
    while (*link != kNone && inByteOrder(*link, i)) link = &entries_[*link].next;
    entries_[i].next = *link;
    *link = i;
  }

  // Both orders are sorted at the first pattern that needs them.
  const std::vector<std::uint32_t>& byteOrder() const {
    std::call_once(byteOrderSorted_, [this] {
      sorted_ = allEntries();
      std::sort(sorted_.begin(), sorted_.end(),
                [this](std::uint32_t a, std::uint32_t b) { return inByteOrder(a, b); });
    });
    return sorted_;
  }
  const std::vector<std::uint32_t>& foldedOrder() const {
    std::call_once(foldedOrderSorted_, [this] {
      folded_ = allEntries();
      std::sort(folded_.begin(), folded_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return compareFolded(nameOf(a), nameOf(b)) < 0;
      });
    });
    return folded_;
  }
  // Every name a pattern may match.
  std::vector<std::uint32_t> allEntries() const {
    std::vector<std::uint32_t> all;
    all.reserve(entries_.size());
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      if (!hasUnspellable_ || !entries_[i].unspellable) all.push_back(i);
    }
    return all;
  }

  std::string names_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> table_;  // group heads by folded hash
  bool complete_ = false;
  bool hasForms_ = false;        // some name is converted
  bool hasUnspellable_ = false;  // some name has no CP437 form
  mutable std::once_flag byteOrderSorted_;
  mutable std::vector<std::uint32_t> sorted_;  // byte order
  mutable std::once_flag foldedOrderSorted_;
  mutable std::vector<std::uint32_t> folded_;  // folded byte order
};

// The indexes of directories that several area sections search (areas that share
// one directory), kept from one section to the next while the directory is
// unchanged and settled. A directory's index is kept once a second section reads
// it: a board whose areas each have their own directory keeps none. The kept
// names are bounded; the index used last is always kept.
class IndexCache {
 public:
  // From now on the recent reads are kept, for readBefore.
  void keepRecent() {
    const std::lock_guard<std::mutex> lock(mutex_);
    keepRecent_ = true;
  }

  // An index that a look-up read of the directory whose status `status` was
  // taken just before, while the directory has not changed since; or null.
  // The recent reads are kept for this once keepRecent() is said, a bounded
  // number of them.
  std::shared_ptr<const DirectoryIndex> readBefore(const struct stat& status) {
    const Key key{status.st_dev, status.st_ino};
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = kept_.find(key);
    if (it != kept_.end() && it->second.index && sameDirectory(it->second.status, status)) {
      return it->second.index;
    }
    for (auto recent = recent_.rbegin(); recent != recent_.rend(); ++recent) {
      if (recent->key == key) {
        return sameDirectory(recent->status, status) ? recent->index : nullptr;
      }
    }
    return nullptr;
  }

  // The index of the directory whose status `status` was taken just before: a
  // kept one when the directory has not changed since it was read, otherwise
  // the one `read()` gives now.
  template <typename Read>
  std::shared_ptr<const DirectoryIndex> indexOf(const struct stat& status, Read read) {
    const Key key{status.st_dev, status.st_ino};
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto it = kept_.find(key);
      if (it != kept_.end() && it->second.index && sameDirectory(it->second.status, status)) {
        it->second.used = ++clock_;
        return it->second.index;
      }
    }
    std::shared_ptr<const DirectoryIndex> index = read();
    if (!index->complete() || !settled(status)) return index;

    const std::lock_guard<std::mutex> lock(mutex_);
    if (keepRecent_) rememberRecent(key, status, index);
    if (kept_.size() >= kMaxDirectories) dropUnkept();
    auto [it, added] = kept_.try_emplace(key);
    Kept& kept = it->second;
    if (added || !sameDirectory(kept.status, status)) {
      forgetIndex(kept);
      kept.status = status;
      return index;  // the first section to read it
    }
    if (!kept.index) {
      kept.index = index;
      kept.used = ++clock_;
      names_ += index->size();
      while (names_ > kMaxNames && evictOtherThan(key)) {
      }
    }
    return index;
  }

 private:
  using Key = std::pair<dev_t, ino_t>;
  struct Kept {
    struct stat status {};
    std::shared_ptr<const DirectoryIndex> index;  // null: read by one section so far
    std::uint64_t used = 0;
  };
  static constexpr std::size_t kMaxNames = std::size_t{1} << 17;
  static constexpr std::size_t kMaxDirectories = 4096;

  // The recent indexes, kept for an inventory of the same directories.
  struct Recent {
    Key key;
    struct stat status {};
    std::shared_ptr<const DirectoryIndex> index;
  };
  static constexpr std::size_t kMaxRecent = 32;
  static constexpr std::size_t kMaxRecentNames = std::size_t{1} << 17;

  void rememberRecent(const Key& key, const struct stat& status,
                      std::shared_ptr<const DirectoryIndex> index) {
    std::erase_if(recent_, [&](const Recent& recent) {
      if (recent.key != key) return false;
      recentNames_ -= recent.index->size();
      return true;
    });
    recentNames_ += index->size();
    recent_.push_back(Recent{key, status, std::move(index)});
    while (recent_.size() > kMaxRecent || (recentNames_ > kMaxRecentNames && recent_.size() > 1)) {
      recentNames_ -= recent_.front().index->size();
      recent_.pop_front();
    }
  }

  void forgetIndex(Kept& kept) {
    if (kept.index) names_ -= kept.index->size();
    kept.index.reset();
  }
  void dropUnkept() {
    std::erase_if(kept_, [](const auto& entry) { return !entry.second.index; });
  }
  // Drops the least recently used index other than `key`'s; false when none.
  bool evictOtherThan(const Key& key) {
    Kept* oldest = nullptr;
    for (auto& [k, kept] : kept_) {
      if (k != key && kept.index && (oldest == nullptr || kept.used < oldest->used)) {
        oldest = &kept;
      }
    }
    if (oldest == nullptr) return false;
    forgetIndex(*oldest);
    return true;
  }

  std::mutex mutex_;
  std::map<Key, Kept> kept_;     // guarded by mutex_
  bool keepRecent_ = false;      // guarded by mutex_
  std::deque<Recent> recent_;    // guarded by mutex_: the last read first
  std::size_t recentNames_ = 0;  // guarded by mutex_
  std::size_t names_ = 0;        // guarded by mutex_: in the kept indexes
  std::uint64_t clock_ = 0;      // guarded by mutex_
};

// What the finders of one area section have read: one index per directory, read
// by the first finder that needs it while the others wait for it.
class SectionIndexes {
 public:
  struct Slot {
    std::once_flag read;
    std::shared_ptr<const DirectoryIndex> index;  // set once `read` has run
  };

  std::shared_ptr<Slot> slotOf(const struct stat& status) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Slot>& slot = slots_[{status.st_dev, status.st_ino}];
    if (!slot) slot = std::make_shared<Slot>();
    return slot;
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<dev_t, ino_t>, std::shared_ptr<Slot>> slots_;  // guarded by mutex_
};

// The files this process has created for writing, by device and file number,
// and the new versions of files that take their names only at the run's end.
// Until then a look-up of such a name sees the new version as it stands, as it
// would see a file written in place.
class WrittenFiles {
 public:
  struct Replacement {
    std::string temporary;  // the new version's host path
    std::string target;     // the host path it takes once published
    std::string name;       // the name it takes, in `directory`
    std::pair<dev_t, ino_t> directory{};
    std::optional<std::pair<dev_t, ino_t>> old;  // the file it replaces

    // The new version's status as it stands; once published meanwhile (the
    // outputs on threads of their own finish while the lists take their
    // names), under its own name.
    bool statusNow(struct stat& out) const {
      return ::stat(temporary.c_str(), &out) == 0 || ::stat(target.c_str(), &out) == 0;
    }
  };

  void add(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t n = count_.load(std::memory_order_relaxed);
    if (n == kMaxFiles) return;
    files_[n] = {st.st_dev, st.st_ino};
    count_.store(n + 1, std::memory_order_release);
  }
  void addReplacement(Replacement replacement) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t n = replacementCount_.load(std::memory_order_relaxed);
    if (n == kMaxFiles) return;
    replacements_[n] = std::move(replacement);
    replacementCount_.store(n + 1, std::memory_order_release);
  }
  // The new version of the file `st`, if the run is making one.
  const Replacement* replacing(const struct stat& st) const {
    const std::size_t n = replacementCount_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
      const Replacement& r = replacements_[i];
      if (r.old && r.old->first == st.st_dev && r.old->second == st.st_ino) return &r;
    }
    return nullptr;
  }
  // The new versions being made in the directory `directory`.
  std::vector<const Replacement*> replacementsIn(const struct stat& directory) const {
    std::vector<const Replacement*> out;
    const std::size_t n = replacementCount_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
      const Replacement& r = replacements_[i];
      if (r.directory.first == directory.st_dev && r.directory.second == directory.st_ino) {
        out.push_back(&r);
      }
    }
    return out;
  }
  // The new version of a file that did not exist, named like `name` (a DOS name,
  // matched without regard to case) in the directory `directory`.
  const Replacement* replacingNew(const struct stat& directory, std::string_view name) const {
    const std::size_t n = replacementCount_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
      const Replacement& r = replacements_[i];
      if (!r.old && r.directory.first == directory.st_dev &&
          r.directory.second == directory.st_ino && foldCase(r.name) == foldCase(name)) {
        return &r;
      }
    }
    return nullptr;
  }
  // Needs no lock: a file is published only once its slot is filled.
  bool contains(const struct stat& st) const {
    const std::size_t n = count_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
      if (files_[i].first == st.st_dev && files_[i].second == st.st_ino) return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t kMaxFiles = 64;
  std::mutex mutex_;
  std::array<std::pair<dev_t, ino_t>, kMaxFiles> files_{};
  std::atomic<std::size_t> count_{0};
  std::array<Replacement, kMaxFiles> replacements_{};
  std::atomic<std::size_t> replacementCount_{0};
};

// The descriptors that finders may hold open on directories at once: a share of
// the process's limit, so that the lists and record files always find one.
class DirectoryHandles {
 public:
  DirectoryHandles() : budget_(budgetOfLimit()) {}
  bool take() {
    int n = open_.load();
    while (n < budget_) {
      if (open_.compare_exchange_weak(n, n + 1)) return true;
    }
    return false;
  }
  void give() { open_.fetch_sub(1); }

 private:
  static int budgetOfLimit() {
    constexpr long long kMost = 4096;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      return static_cast<int>(kMost);
    }
    // The standard descriptors, the inputs, the lists, a record file and the
    // further outputs keep the rest.
    const auto soft = static_cast<long long>(limit.rlim_cur);
    return static_cast<int>(std::clamp((soft - 16) / 2, 1LL, kMost));
  }

  const int budget_;
  std::atomic<int> open_{0};
};

// What every finder of a file system shares.
struct FinderServices {
  ComponentCache& cache;
  LocalStamps& stamps;
  IndexCache& indexes;
  DirectoryHandles& handles;
  const WrittenFiles& written;
};

class PosixFinder final : public FileFinder {
 public:
  PosixFinder(FinderServices& services, std::shared_ptr<SectionIndexes> section)
      : services_(services), section_(std::move(section)) {}
  ~PosixFinder() override { forget(); }
  PosixFinder(const PosixFinder&) = delete;
  PosixFinder& operator=(const PosixFinder&) = delete;

  std::unique_ptr<FileFinder> newPeer() const override {
    return std::make_unique<PosixFinder>(services_, section_);
  }

  std::optional<FoundFile> findFirst(std::string_view dosPath) override {
    std::string_view directoryPart;
    std::string_view namePart;
    splitDirectory(dosPath, directoryPart, namePart);
    if (namePart.empty() || isHidden(namePart)) return std::nullopt;
    Directory& directory = directoryFor(directoryPart);
    if (!directory.exists) return std::nullopt;

    name_.assign(namePart);
    // Bytes that read as UTF-8 with a character code page 437 lacks spell, on
    // disk, a name that no record can name: they are never looked up as such.
    const bool spellable = !isUtf8WithoutCp437Form(name_);
    // Most records spell the name as it is on disk: one metadata call answers them.
    if (directory.index == nullptr && !hasWildcards(name_) && spellable) {
      if (auto found = fileAt(directory, name_)) return found;
    }
    const DirectoryIndex& index = indexOf(directory);
    // A directory that cannot be read may still be searched: the exact spelling
    // is then looked up all the same.
    if (spellable && (!index.complete() || index.contains(name_))) {
      if (auto found = fileAt(directory, name_)) return found;
    }
    std::optional<FoundFile> result;
    index.forEachMatch(name_, [&](std::string_view form, std::string_view candidate) {
      if (candidate != name_) result = fileAt(directory, candidate);
      if (result && form != candidate) {
        result->hostName.assign(candidate);
        result->name.assign(form);
      }
      return result.has_value();
    });
    if (!result && !hasWildcards(name_)) return newFileIn(directory, name_);
    return result;
  }

 private:
  struct Directory {
    bool exists = false;
    int fd = -1;            // -1: looked up by path
    DIR* stream = nullptr;  // reads the names through `fd`, once they are needed
    std::string hostPath;
    std::shared_ptr<SectionIndexes::Slot> slot;
    std::shared_ptr<const DirectoryIndex> unreadable;  // when its status cannot be taken
    const DirectoryIndex* index = nullptr;             // once asked for
  };

  // Bounds the open directories when the names of an area point into many.
  static constexpr std::size_t kMaxDirectories = 64;

  Directory& directoryFor(std::string_view dosDirectory) {
    if (lastDirectory_ != nullptr && lastKey_ == dosDirectory) return *lastDirectory_;
    lastKey_.assign(dosDirectory);
    auto it = directories_.find(lastKey_);
    if (it == directories_.end()) {
      if (directories_.size() >= kMaxDirectories) forget();
      Directory directory;
      const HostPath host = resolve(lastKey_, services_.cache);
      if (host.driveMapped) open(directory, host.path);
      it = directories_.emplace(lastKey_, std::move(directory)).first;
    }
    lastDirectory_ = &it->second;
    return it->second;
  }

  // Opens the directory at `hostPath`. Without a descriptor to spare, the
  // finder first gives back those of its other directories; a directory that
  // still gets none, or that may be searched but not read, is looked up by path.
  void open(Directory& directory, const std::string& hostPath) {
    directory.hostPath = hostPath;
    if (!services_.handles.take()) {
      forget();
      if (!services_.handles.take()) {
        directory.exists = isDirectory(hostPath);
        return;
      }
    }
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && outOfDescriptors(errno)) {
      forget();
      fd = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd >= 0) {
      directory.fd = fd;
      directory.exists = true;
      return;
    }
    const int error = errno;
    services_.handles.give();
    directory.exists = error != ENOENT && error != ENOTDIR && isDirectory(hostPath);
  }

  const DirectoryIndex& indexOf(Directory& directory) {
    if (directory.index != nullptr) return *directory.index;
    // Taken before the directory is read, so that a change during the read
    // shows as a change.
    struct stat status {};
    const bool known = directory.fd >= 0 ? ::fstat(directory.fd, &status) == 0
                                         : ::stat(directory.hostPath.c_str(), &status) == 0;
    if (!known) {
      directory.unreadable = std::make_shared<const DirectoryIndex>();
      directory.index = directory.unreadable.get();
      return *directory.index;
    }
    directory.slot = section_->slotOf(status);
    SectionIndexes::Slot& slot = *directory.slot;
    std::call_once(slot.read, [&] {
      slot.index = services_.indexes.indexOf(status, [&] { return readIndex(directory); });
    });
    directory.index = slot.index.get();
    return *directory.index;
  }

  // The ordinary file `name` (followed by a 0 byte) in `directory`.
  std::optional<FoundFile> fileAt(const Directory& directory, std::string_view name) {
    struct stat st {};
    const int done = directory.fd >= 0 ? ::fstatat(directory.fd, name.data(), &st, 0)
                                       : ::stat(joinHost(directory.hostPath, name).c_str(), &st);
    if (done != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (const auto* replacement = services_.written.replacing(st)) {
      return newVersion(*replacement, name);
    }
    return FoundFile{std::string(name), static_cast<std::uint64_t>(st.st_size),
                     services_.stamps.of(st.st_mtime), services_.written.contains(st)};
  }

  // The new version of a file, as it stands, under the name it will take.
  std::optional<FoundFile> newVersion(const WrittenFiles::Replacement& replacement,
                                      std::string_view name) {
    struct stat st {};
    if (!replacement.statusNow(st)) return std::nullopt;
    return FoundFile{std::string(name), static_cast<std::uint64_t>(st.st_size),
                     services_.stamps.of(st.st_mtime), true};
  }

  // A file this run is making where there was none before.
  std::optional<FoundFile> newFileIn(const Directory& directory, std::string_view name) {
    struct stat st {};
    const int done =
        directory.fd >= 0 ? ::fstat(directory.fd, &st) : ::stat(directory.hostPath.c_str(), &st);
    if (done != 0) return std::nullopt;
    const auto* replacement = services_.written.replacingNew(st, name);
    if (replacement == nullptr) return std::nullopt;
    return newVersion(*replacement, replacement->name);
  }

  // Reads the names of `directory` through its own descriptor, which needs no
  // other; by path, it needs one for the read.
  static std::shared_ptr<const DirectoryIndex> readIndex(Directory& directory) {
    if (directory.fd >= 0 && directory.stream == nullptr) {
      directory.stream = ::fdopendir(directory.fd);
    }
    if (directory.stream != nullptr) {
      return std::make_shared<const DirectoryIndex>(directory.stream);
    }
    DIR* dir = openEntries(directory.hostPath);
    if (dir == nullptr) return std::make_shared<const DirectoryIndex>();
    auto index = std::make_shared<const DirectoryIndex>(dir);
    ::closedir(dir);
    return index;
  }

  void closeHandle(Directory& directory) {
    if (directory.fd < 0) return;
    if (directory.stream != nullptr) {
      ::closedir(directory.stream);  // closes the descriptor too
    } else {
      ::close(directory.fd);
    }
    directory.fd = -1;
    directory.stream = nullptr;
    services_.handles.give();
  }

  void forget() {
    for (auto& entry : directories_) closeHandle(entry.second);
    directories_.clear();
    lastDirectory_ = nullptr;
  }

  FinderServices& services_;
  std::shared_ptr<SectionIndexes> section_;
  std::unordered_map<std::string, Directory> directories_;
  Directory* lastDirectory_ = nullptr;
  std::string lastKey_;
  std::string name_;
};

// ---------------------------------------------------------------------------
// Inventories for reports
//
// Apart from the finders but for one thing: a directory that the look-ups have
// read and that has not changed since is not read again, its names are taken from
// the look-ups' index. A report may take stock while look-ups run.

FileIdentity identityOf(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

class DirectoryInventory {
 public:
  DirectoryInventory(IndexCache& indexes, const WrittenFiles& written)
      : indexes_(indexes), written_(written) {}

  std::optional<HostDirectory> hostDirectoryOf(std::string_view dosDirectory) {
    const HostPath host = resolve(dosDirectory, cache_);
    if (!host.driveMapped) return std::nullopt;
    struct stat status {};
    if (::stat(host.path.empty() ? "." : host.path.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode)) {
      return std::nullopt;
    }
    HostDirectory out{host.path.empty() ? "." : host.path, identityOf(status)};
    if (out.path.back() != '/') out.path.push_back('/');
    return out;
  }

  // Keeps no state of its own: threads may list at once.
  std::optional<std::vector<ListedFile>> list(const HostDirectory& directory) {
    const int fd = ::open(directory.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat own {};
    DIR* dir = ::fstat(fd, &own) == 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      ::close(fd);
      return std::nullopt;
    }
    std::vector<ListedFile> files;
    const auto add = [&](std::string_view name, std::uint64_t inode, unsigned char type) {
      ListedFile file;
      if (type == DT_REG) {
        // A regular file's entry holds its inode, on the directory's own device.
        file.identity = FileIdentity{static_cast<std::uint64_t>(own.st_dev), inode};
      } else if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat status {};
        if (::fstatat(fd, name.data(), &status, 0) != 0 || !S_ISREG(status.st_mode)) return;
        file.identity = identityOf(status);
        file.detailed = true;
        file.size = static_cast<std::uint64_t>(status.st_size);
        file.stamp = stamps_.of(status.st_mtime);
      } else {
        return;  // a directory, FIFO, socket or device
      }
      if (std::optional<std::string> form = utf8NameToCp437(name)) {
        file.name = std::move(*form);
        file.hostName.assign(name);
      } else {
        file.name.assign(name);
        file.unspellable = isUtf8WithoutCp437Form(name);
      }
      files.push_back(std::move(file));
    };
    // The look-ups may have read the directory as it stands: its names are not
    // read again.
    if (const auto index = indexes_.readBefore(own)) {
      files.reserve(index->size());
      index->forEachEntry(add);
    } else {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!isHidden(name)) add(name, entry->d_ino, entry->d_type);
      }
    }
    ::closedir(dir);
    addNewVersions(own, files);
    return files;
  }

  // The files this run is making in the directory are listed as they stand,
  // under the names they will take, as files written in place would be.
  void addNewVersions(const struct stat& own, std::vector<ListedFile>& files) {
    for (const WrittenFiles::Replacement* replacement : written_.replacementsIn(own)) {
      struct stat status {};
      if (!replacement->statusNow(status)) continue;
      ListedFile file;
      file.name = replacement->name;
      file.identity = identityOf(status);
      file.detailed = true;
      file.size = static_cast<std::uint64_t>(status.st_size);
      file.stamp = stamps_.of(status.st_mtime);
      const auto same = std::find_if(files.begin(), files.end(), [&](const ListedFile& listed) {
        return listed.name == file.name;
      });
      if (same != files.end()) {
        *same = std::move(file);
      } else {
        files.push_back(std::move(file));
      }
    }
  }

  bool detail(const HostDirectory& directory, ListedFile& file) {
    struct stat status {};
    const std::string& name = file.hostName.empty() ? file.name : file.hostName;
    if (::stat((directory.path + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      return false;
    }
    file.detailed = true;
    file.size = static_cast<std::uint64_t>(status.st_size);
    file.stamp = stamps_.of(status.st_mtime);
    return true;
  }

 private:
  IndexCache& indexes_;
  const WrittenFiles& written_;
  ComponentCache cache_;
  LocalStamps stamps_;
};

// ---------------------------------------------------------------------------

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<ReadableFile> openRead(std::string_view dosPath, ReadKind kind,
                                         int& error) override {
    const auto host = resolveFile(dosPath, error);
    if (!host) return nullptr;
    const int fd = openNonBlocking(readablePathOf(*host), O_RDONLY);
    if (fd < 0) {
      error = openError(errno, *host, IoOperation::kOpen);
      return nullptr;
    }
    struct stat st {};
    const bool statOk = ::fstat(fd, &st) == 0;
    if (!statOk || S_ISDIR(st.st_mode) || (kind == ReadKind::kRecords && !S_ISREG(st.st_mode))) {
      ::close(fd);
      error = kAccessDenied;
      return nullptr;
    }
    // A device never ends (/dev/zero) or is no text (a disk).
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      ::close(fd);
      error = kDeviceNotText;
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return std::make_unique<PosixReadableFile>(fd);
  }

  ReadableFile& standardInput() override { return standardInput_; }

  std::unique_ptr<WritableFile> create(std::string_view dosPath, int& error) override {
    const auto host = resolveFile(dosPath, error);
    if (!host) return nullptr;
    const int fd = openNonBlocking(host->path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
      error = openError(errno, *host, IoOperation::kCreate);
      return nullptr;
    }
    written_.add(fd);
    return std::make_unique<PosixWritableFile>(fd);
  }

  std::unique_ptr<WritableFile> createFresh(std::string_view dosPath, int& error) override {
    const auto host = resolveFile(dosPath, error);
    if (!host) return nullptr;
    const int fd = openFresh(host->path);
    if (fd < 0) {
      error = openError(errno, *host, IoOperation::kCreate);
      return nullptr;
    }
    written_.add(fd);
    return std::make_unique<PosixWritableFile>(fd);
  }

  std::unique_ptr<WritableFile> createReplacing(std::string_view dosPath,
                                                std::unique_ptr<PendingReplacement>& pending,
                                                int& error) override {
    pending.reset();
    const auto host = resolveFile(dosPath, error);
    if (!host) return nullptr;
    // A symbolic link stays a link: the file it points to is the one replaced.
    std::string target = host->path;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      char* real = ::realpath(target.c_str(), nullptr);
      if (real == nullptr) return create(dosPath, error);  // dangling: made as before
      target = real;
      std::free(real);
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
      if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return create(dosPath, error);
      // A file the process may not write is refused, as writing it in place is.
      if (::access(target.c_str(), W_OK) != 0) {
        error = dosErrorOf(errno, IoOperation::kCreate);
        return nullptr;
      }
    }
    const std::string temporary = replacementPathOf(target);
    const int fd = openFresh(temporary);
    if (fd < 0) {
      const int failure = errno;
      // A directory that cannot take a new file: the file itself may still be
      // writable, and is written in place.
      if (exists && (failure == EACCES || failure == EPERM || failure == EROFS)) {
        return create(dosPath, error);
      }
      error = openError(failure, *host, IoOperation::kCreate);
      return nullptr;
    }
    if (exists) {
      // The new file keeps the old one's permissions and, where the process may,
      // its owner and group; a file system that cannot keep them does not stop it.
      (void)::fchown(fd, st.st_uid, st.st_gid);
      (void)::fchmod(fd, st.st_mode & 07777);
    }
    written_.add(fd);
    WrittenFiles::Replacement replacement;
    replacement.temporary = temporary;
    replacement.target = target;
    const std::size_t slash = target.rfind('/');
    replacement.name = slash == std::string::npos ? target : target.substr(slash + 1);
    struct stat directory {};
    const std::string directoryPath = slash == std::string::npos ? "."
                                      : slash == 0               ? "/"
                                                                 : target.substr(0, slash);
    if (::stat(directoryPath.c_str(), &directory) == 0) {
      replacement.directory = {directory.st_dev, directory.st_ino};
    }
    if (exists) replacement.old = std::make_pair(st.st_dev, st.st_ino);
    written_.addReplacement(std::move(replacement));
    pending = std::make_unique<PosixPendingReplacement>(temporary, target, releases_);
    return std::make_unique<PosixWritableFile>(fd, std::future<int>{}, true);
  }

  std::optional<std::vector<std::string>> listFiles(std::string_view dosPattern) override {
    std::string_view directoryPart;
    std::string_view pattern;
    splitDirectory(dosPattern, directoryPart, pattern);
    const HostPath host = resolve(directoryPart, cache_);
    if (!host.driveMapped) return std::nullopt;
    const int fd = ::open(host.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return std::nullopt;
    }
    std::vector<std::string> names;
    const auto add = [&](std::string_view form, std::string_view candidate) {
      if (regularFile(fd, candidate, stamps_)) names.emplace_back(form);
      return false;
    };
    DirectoryIndex(dir).forEachMatch(pattern, add);
    ::closedir(dir);
    return names;
  }

  std::unique_ptr<FileFinder> newFinder() override {
    return std::make_unique<PosixFinder>(services_, std::make_shared<SectionIndexes>());
  }

  int rename(std::string_view dosFrom, std::string_view dosTo) override {
    int error = kNoError;
    const auto from = resolveFile(dosFrom, error);
    if (!from) return error;
    const auto to = resolveFile(dosTo, error);
    if (!to) return error;
    return publishOver(from->path, to->path, *releases_);
  }

  std::optional<HostDirectory> hostDirectoryOf(std::string_view dosDirectory) override {
    return inventory_.hostDirectoryOf(dosDirectory);
  }

  void keepReadsForInventories() override { indexes_.keepRecent(); }

  std::optional<std::vector<ListedFile>> listHostDirectory(
      const HostDirectory& directory) override {
    return inventory_.list(directory);
  }

  bool detailHostFile(const HostDirectory& directory, ListedFile& file) override {
    return inventory_.detail(directory, file);
  }

  std::unique_ptr<ScratchFile> createScratch() override { return createScratchFile(releases_); }

  std::optional<std::string> hostPathOf(std::string_view dosPath) override {
    const HostPath host = resolve(dosPath, cache_);
    if (!host.driveMapped) return std::nullopt;
    if (!host.path.empty() && host.path.front() == '/') return host.path;
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return host.path;
    std::string out = cwd;
    std::free(cwd);
    if (host.path.empty() || host.path == ".") return out;
    if (out.back() != '/') out.push_back('/');
    out.append(host.path.compare(0, 2, "./") == 0 ? host.path.substr(2) : host.path);
    return out;
  }

  std::optional<std::string> currentDirectory() override {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return std::nullopt;
    const std::string current = cwd;
    std::free(cwd);
    const CurrentDrive drive = currentDrive();
    // The last `depth` components of the current directory lie below the root.
    std::vector<std::string_view> parts;
    for (std::size_t i = 0; i < current.size();) {
      const std::size_t end = std::min(current.find('/', i), current.size());
      if (end > i) parts.push_back(std::string_view(current).substr(i, end - i));
      i = end + 1;
    }
    const std::size_t below = std::min(parts.size(), static_cast<std::size_t>(drive.depth));
    std::string out;
    if (drive.letter != 0) out = {drive.letter, ':'};
    out.push_back('\\');
    for (std::size_t i = parts.size() - below; i < parts.size(); ++i) {
      const std::optional<std::string> form = utf8NameToCp437(parts[i]);
      out.append(form ? std::string_view(*form) : parts[i]).push_back('\\');
    }
    return out;
  }

  std::string takeUnmappedDrives() override {
    const std::uint32_t used = unmappedDrivesUsed.load(std::memory_order_relaxed);
    if ((used & ~unmappedDrivesTold.load(std::memory_order_relaxed)) == 0) return {};
    const std::uint32_t fresh = used & ~unmappedDrivesTold.fetch_or(used);
    std::string letters;
    for (int i = 0; i < 26; ++i) {
      if ((fresh & (std::uint32_t{1} << i)) != 0) letters.push_back(static_cast<char>('A' + i));
    }
    return letters;
  }

  std::unique_ptr<WritableFile> createHost(std::string_view hostPath, int& error) override {
    const std::string path(hostPath);
    // Without O_TRUNC: the file is emptied once it is open (an output written in
    // place, such as a report, may replace a large one).
    const int fd = openNonBlocking(path, O_WRONLY | O_CREAT);
    if (fd < 0) {
      error = dosErrorOf(errno, IoOperation::kCreate);
      return nullptr;
    }
    int emptyError = kNoError;
    std::future<int> emptying = emptyOpenedFile(fd, emptyError);
    if (emptyError != kNoError) {
      ::close(fd);
      error = emptyError;
      return nullptr;
    }
    written_.add(fd);
    return std::make_unique<PosixWritableFile>(fd, std::move(emptying));
  }

  std::unique_ptr<WritableFile> createHostFresh(std::string_view hostPath, int& error) override {
    const int fd = openFresh(std::string(hostPath));
    if (fd < 0) {
      error = dosErrorOf(errno, IoOperation::kCreate);
      return nullptr;
    }
    written_.add(fd);
    return std::make_unique<PosixWritableFile>(fd);
  }

  int renameHost(std::string_view from, std::string_view to) override {
    return publishOver(std::string(from), std::string(to), *releases_);
  }

  std::unique_ptr<ReadableFile> openReadHost(std::string_view hostPath, int& error) override {
    const int fd = ::open(std::string(hostPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = dosErrorOf(errno, IoOperation::kOpen);
      return nullptr;
    }
    return std::make_unique<PosixReadableFile>(fd);
  }

  std::optional<HostIdentity> identifyHost(std::string_view hostPath) override {
    const std::string path(hostPath);
    struct stat st {};
    const auto existing = [&st] {
      HostIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino),
                            {},
                            S_ISCHR(st.st_mode)};
      identity.isDirectory = S_ISDIR(st.st_mode);
      return identity;
    };
    if (::stat(path.c_str(), &st) == 0) return existing();
    if (errno != ENOENT) return std::nullopt;
    // A name that the board's look-ups would take for a file of its directory
    // in other letters is that file.
    const std::size_t last = path.rfind('/');
    const std::string parent = last == std::string::npos ? std::string()
                               : last == 0               ? std::string("/")
                                                         : path.substr(0, last);
    const std::string_view name = last == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(last + 1);
    if (!name.empty() && name != "." && name != ".." && isDirectory(parent)) {
      const std::string spelling = matchComponent(parent, name, cache_);
      if (spelling != name && ::stat(joinHost(parent, spelling).c_str(), &st) == 0) {
        return existing();
      }
    }
    // Not there yet: known by the nearest directory on its path that exists and
    // the rest of the path, which a run may create (a directory of UTF-8 lists).
    std::size_t end = path.size();
    for (;;) {
      const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
      const std::string directory = slash == std::string::npos ? std::string(".")
                                    : slash == 0               ? std::string("/")
                                                               : path.substr(0, slash);
      struct stat found {};
      if (::stat(directory.c_str(), &found) == 0) {
        if (!S_ISDIR(found.st_mode)) return std::nullopt;
        const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
        std::string rest;
        for (std::size_t at = from; at <= path.size();) {
          std::size_t next = path.find('/', at);
          if (next == std::string::npos) next = path.size();
          const std::string_view part = std::string_view(path).substr(at, next - at);
          // ".." through a directory that does not exist leads nowhere.
          if (part == "..") return std::nullopt;
          if (!part.empty() && part != ".") {
            if (!rest.empty()) rest.push_back('/');
            rest.append(part);
          }
          at = next + 1;
        }
        if (rest.empty()) return std::nullopt;
        return HostIdentity{static_cast<std::uint64_t>(found.st_dev),
                            static_cast<std::uint64_t>(found.st_ino), foldCase(rest), false};
      }
      if (errno != ENOENT || slash == std::string::npos || slash == 0) return std::nullopt;
      end = slash;
    }
  }

  int removeHost(std::string_view hostPath) override {
    if (::unlink(std::string(hostPath).c_str()) != 0) return dosErrorOf(errno, IoOperation::kWrite);
    return kNoError;
  }

  int makeHostDirectory(std::string_view hostPath) override {
    const std::string path(hostPath);
    if (::mkdir(path.c_str(), 0777) == 0) return kNoError;
    const int hostError = errno;
    if (hostError == EEXIST) return isDirectory(path) ? kNoError : kAccessDenied;
    return dosErrorOf(hostError, IoOperation::kCreate);
  }

  std::optional<HostIdentity> identify(std::string_view dosPath) override {
    const HostPath host = resolve(dosPath, cache_);
    if (!host.driveMapped || host.namesDirectory) return std::nullopt;
    struct stat st {};
    if (::stat(host.path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return std::nullopt;
      return HostIdentity{static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino),
                          {},
                          S_ISCHR(st.st_mode)};
    }
    if (errno != ENOENT) return std::nullopt;
    // Not there yet: known by the directory it would be created in.
    struct stat directory {};
    if (::stat(host.directory.empty() ? "." : host.directory.c_str(), &directory) != 0 ||
        !S_ISDIR(directory.st_mode)) {
      return std::nullopt;
    }
    const std::size_t slash = host.path.rfind('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(host.path)
                                      : std::string_view(host.path).substr(slash + 1);
    return HostIdentity{static_cast<std::uint64_t>(directory.st_dev),
                        static_cast<std::uint64_t>(directory.st_ino), foldCase(name), false};
  }

  std::unique_ptr<FileLock> lockExclusive(std::string_view dosPath, bool& busy) override {
    busy = false;
    const HostPath host = resolve(dosPath, cache_);
    if (!host.driveMapped || host.namesDirectory) return nullptr;
    const int fd = ::open(host.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      busy = errno == EWOULDBLOCK;
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFileLock>(fd);
  }

 private:
  // The host path of a DOS path that names a file, or nullopt with `error` set
  // when its drive is not mapped or it names a directory.
  std::optional<HostPath> resolveFile(std::string_view dosPath, int& error) {
    HostPath host = resolve(dosPath, cache_);
    if (!host.driveMapped) {
      error = kPathNotFound;
      return std::nullopt;
    }
    if (host.namesDirectory) {
      error = directoryAsFileError(host);
      return std::nullopt;
    }
    return host;
  }

  // The host path that a read of `host` opens: while this run makes a new
  // version of the file there (or of one not there yet), that version as it
  // stands, as a file written in place would be read.
  std::string readablePathOf(const HostPath& host) const {
    struct stat st {};
    const WrittenFiles::Replacement* replacement = nullptr;
    if (::stat(host.path.c_str(), &st) == 0) {
      replacement = written_.replacing(st);
    } else if (errno == ENOENT) {
      struct stat directory {};
      const std::size_t slash = host.path.rfind('/');
      if (::stat(host.directory.empty() ? "." : host.directory.c_str(), &directory) == 0) {
        replacement = written_.replacingNew(
            directory, slash == std::string::npos ? std::string_view(host.path)
                                                  : std::string_view(host.path).substr(slash + 1));
      }
    }
    if (replacement == nullptr) return host.path;
    // Published meanwhile: under its own name.
    return ::access(replacement->temporary.c_str(), F_OK) == 0 ? replacement->temporary
                                                               : replacement->target;
  }

  PosixReadableFile standardInput_{STDIN_FILENO, false};
  ComponentCache cache_;
  LocalStamps stamps_;
  IndexCache indexes_;
  DirectoryInventory inventory_{indexes_, written_};
  // Shared with the scratch files, which may outlive the file system.
  std::shared_ptr<LaterReleases> releases_ = std::make_shared<LaterReleases>();
  DirectoryHandles handles_;
  WrittenFiles written_;
  FinderServices services_{cache_, stamps_, indexes_, handles_, written_};
};

}  // namespace

int copyToEnd(ReadableFile& source, WritableFile& to, bool& readFailed) {
  readFailed = false;
#ifdef __linux__
  // The kernel copies between its own caches. Any failure, and a host or file
  // system that cannot (an older kernel, two file systems, a pipe), leaves the
  // rest to the buffer, which tells a read failure from a write failure.
  const auto* from = dynamic_cast<const PosixReadableFile*>(&source);
  auto* into = dynamic_cast<PosixWritableFile*>(&to);
  if (from != nullptr && into != nullptr && into->descriptor() >= 0) {
    constexpr std::size_t kStep = 8 * 1024 * 1024;
    for (;;) {
      const ssize_t done =
          ::copy_file_range(from->descriptor(), nullptr, into->descriptor(), nullptr, kStep, 0);
      if (done == 0) return kNoError;
      if (done < 0 && errno != EINTR) break;
    }
  }
#endif
  return copyThroughBuffer(source, to, readFailed);
}

std::unique_ptr<FileSystem> makePosixFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace dorantek
