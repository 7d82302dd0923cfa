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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/cp437.h"
#include "core/textutil.h"
#include "platform/dospath.h"
#include "platform/filecopy.h"
#include "platform/posix/directoryindex.h"
#include "platform/posix/files.h"
#include "platform/posix/finder.h"
#include "platform/posix/inventory.h"
#include "platform/posix/replacing.h"
#include "platform/posix/resolution.h"
#include "platform/posix/writtenfiles.h"
#include "platform/posix_errors.h"
#include "platform/posix_platform.h"
#include "platform/posix_signals.h"

namespace dorantek {

namespace {

using namespace posix_host;

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(TaskPool* helpers)
      : helpers_(helpers), releases_(std::make_shared<LaterReleases>(helpers)) {}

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
    return std::make_unique<PosixWritableFile>(fd, nullptr, true);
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
    return makeFinder(services_, std::make_shared<SectionIndexes>());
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

  std::optional<std::string> absoluteHostPathOf(std::string_view hostPath) override {
    if (hostPath.starts_with('/')) return absoluteHostPath("/", hostPath);
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return std::nullopt;
    const std::string current = cwd;
    std::free(cwd);
    return absoluteHostPath(current, hostPath);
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
    std::shared_ptr<Emptying> emptying = emptyOpenedFile(fd, helpers_, emptyError);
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
  TaskPool* helpers_;  // the emptying of large files written over; may be null
  // Shared with the scratch files, which may outlive the file system (not the
  // helpers).
  std::shared_ptr<LaterReleases> releases_;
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

std::unique_ptr<FileSystem> makePosixFileSystem(TaskPool* helpers) {
  return std::make_unique<PosixFileSystem>(helpers);
}

}  // namespace dorantek
