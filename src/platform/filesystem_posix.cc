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
#include "platform/posix/directoryindex.h"
#include "platform/posix/files.h"
#include "platform/posix/finder.h"
#include "platform/posix/inventory.h"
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
      : releases_(std::make_shared<LaterReleases>(helpers)) {}

  std::unique_ptr<ReadableFile> openRead(std::string_view hostPath, ReadKind kind,
                                         int& error) override {
    const std::string path(hostPath.substr(0, hostPath.find('\0')));
    const int fd = openNonBlocking(path, O_RDONLY);
    if (fd < 0) {
      error = openFailure(errno, path, IoOperation::kOpen);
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

  std::optional<std::vector<std::string>> listFiles(std::string_view dosPattern) override {
    std::string_view directoryPart;
    std::string_view pattern;
    splitDirectory(dosPattern, directoryPart, pattern);
    const HostPath host = posix_host::resolve(directoryPart, cache_);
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

  void keepReadsForInventories() override { indexes_.keepRecent(); }

  std::optional<std::vector<ListedFile>> listHostDirectory(
      const HostDirectory& directory) override {
    return inventory_.list(directory);
  }

  bool detailHostFile(const HostDirectory& directory, ListedFile& file) override {
    return inventory_.detail(directory, file);
  }

  std::unique_ptr<ScratchFile> createScratch() override { return createScratchFile(releases_); }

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

  std::optional<HostIdentity> identify(std::string_view hostPath) override {
    std::string path(hostPath.substr(0, hostPath.find('\0')));
    struct stat st {};
    const auto existing = [&st](std::string at) {
      HostIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino),
                            {},
                            S_ISCHR(st.st_mode)};
      identity.isDirectory = S_ISDIR(st.st_mode);
      identity.isRegular = S_ISREG(st.st_mode);
      identity.links = static_cast<std::uint64_t>(st.st_nlink);
      identity.writable = ::access(at.c_str(), W_OK) == 0;
      identity.size = static_cast<std::uint64_t>(st.st_size);
      identity.stamp = stampOfHostTime(st.st_mtime);
      identity.path = std::move(at);
      return identity;
    };
    struct stat link {};
    const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (::stat(path.c_str(), &st) == 0) {
      std::string at = path;
      if (isLink) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
          at = real;
          std::free(real);
        }
      }
      HostIdentity identity = existing(std::move(at));
      identity.isLink = isLink;
      return identity;
    }
    if (errno != ENOENT) return std::nullopt;
    // A link that leads nowhere is the file it names, as it will be made.
    if (isLink) path = danglingTarget(path);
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
      const std::string matched = joinHost(parent, spelling);
      if (spelling != name && ::stat(matched.c_str(), &st) == 0) {
        HostIdentity identity = existing(matched);
        identity.isLink = isLink;
        return identity;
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
        HostIdentity identity{static_cast<std::uint64_t>(found.st_dev),
                              static_cast<std::uint64_t>(found.st_ino), foldCase(rest), false};
        identity.isLink = isLink;
        identity.path = path;
        return identity;
      }
      if (errno != ENOENT || slash == std::string::npos || slash == 0) return std::nullopt;
      end = slash;
    }
  }

  ResolvedPath resolve(std::string_view dosPath) override {
    const HostPath host = posix_host::resolve(dosPath, cache_);
    if (!host.driveMapped) return ResolvedPath{{}, false, false};
    return ResolvedPath{host.path, true, host.namesDirectory};
  }

  std::unique_ptr<WritableFile> create(std::string_view hostPath, Creation how, int& error,
                                       std::string_view standsFor) override {
    const std::string path(hostPath.substr(0, hostPath.find('\0')));
    const int fd =
        how == Creation::kNew
            ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)
            : openNonBlocking(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
      error = openFailure(errno, path, IoOperation::kCreate);
      return nullptr;
    }
    written_.add(fd);
    if (!standsFor.empty()) showNewVersion(path, std::string(standsFor));
    // A new file is a temporary one, flushed before it is published.
    return std::make_unique<PosixWritableFile>(
        fd, how == Creation::kNew ? Closing::kStartWriteBack : Closing::kPlain);
  }

  int replace(std::string_view from, std::string_view to, bool& oldKept) override {
    oldKept = false;
    const std::string source(from);
    const std::string target(to);
    struct stat old {};
    const bool there = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (there) {
      // Kept where the host lets it; a file system that cannot keep them (FAT)
      // does not stop the run.
      (void)::chown(source.c_str(), old.st_uid, old.st_gid);
      (void)::chmod(source.c_str(), old.st_mode & 07777);
    }
#ifdef RENAME_EXCHANGE
    // A plain rename over an existing file makes some file systems (ext4's
    // replace-by-rename rule) write the new file out before the rename returns,
    // and lets go of the old one there and then; swapped, the old one is let go
    // of later, off the run's own thread.
    if (there &&
        ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      oldKept = true;
      return kNoError;
    }
#endif
    if (::rename(source.c_str(), target.c_str()) != 0) {
      return dosErrorOf(errno, IoOperation::kWrite);
    }
    return kNoError;
  }

  int flush(std::string_view hostPath) override {
    const int fd = ::open(std::string(hostPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return dosErrorOf(errno, IoOperation::kWrite);
    struct stat st {};
    const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    const int done = directory ? ::fsync(fd) : ::fdatasync(fd);
    const int failure = errno;
    ::close(fd);
    // A file system that keeps nothing to flush (EINVAL) has nothing to lose.
    if (done != 0 && failure != EINVAL) return dosErrorOf(failure, IoOperation::kWrite);
    return kNoError;
  }

  std::unique_ptr<FileLock> lockExclusive(std::string_view hostPath, Locking how,
                                          bool& busy) override {
    busy = false;
    const int flags = how == Locking::kMakeFile ? O_RDONLY | O_CREAT | O_NOFOLLOW : O_RDONLY;
    const int fd = ::open(std::string(hostPath).c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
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

  int remove(std::string_view hostPath) override {
    if (::unlink(std::string(hostPath).c_str()) != 0) return dosErrorOf(errno, IoOperation::kWrite);
    return kNoError;
  }

  int makeDirectory(std::string_view hostPath) override {
    const std::string path(hostPath);
    if (::mkdir(path.c_str(), 0777) == 0) return kNoError;
    const int hostError = errno;
    if (hostError == EEXIST) return isDirectory(path) ? kNoError : kAccessDenied;
    return dosErrorOf(hostError, IoOperation::kCreate);
  }

 private:
  // Until the file at `temporary` takes the name `target`, look-ups of that
  // name see it.
  void showNewVersion(const std::string& temporary, const std::string& target) {
    WrittenFiles::Replacement replacement;
    replacement.temporary = temporary;
    replacement.target = target;
    const std::size_t slash = target.rfind('/');
    replacement.name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string directoryPath = slash == std::string::npos ? "."
                                      : slash == 0               ? "/"
                                                                 : target.substr(0, slash);
    struct stat directory {};
    if (::stat(directoryPath.c_str(), &directory) == 0) {
      replacement.directory = {directory.st_dev, directory.st_ino};
    }
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) replacement.old = std::make_pair(old.st_dev, old.st_ino);
    written_.addReplacement(std::move(replacement));
  }

  // The DOS error of a failed open or create of `path`: a missing file in a
  // missing directory is a missing path.
  static int openFailure(int hostError, const std::string& path, IoOperation operation) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : path.substr(0, slash);
    if (hostError == ENOENT && !isDirectory(directory)) {
      return noteHostError(hostError, kPathNotFound);
    }
    return dosErrorOf(hostError, operation);
  }

  PosixReadableFile standardInput_{STDIN_FILENO, false};
  ComponentCache cache_;
  LocalStamps stamps_;
  IndexCache indexes_;
  DirectoryInventory inventory_{indexes_, written_};
  // Shared with the scratch files, which may outlive the file system (not the
  // helpers).
  std::shared_ptr<LaterReleases> releases_;
  DirectoryHandles handles_;
  WrittenFiles written_;
  FinderServices services_{cache_, stamps_, indexes_, handles_, written_};
};

}  // namespace

std::unique_ptr<FileSystem> makePosixFileSystem(TaskPool* helpers) {
  return std::make_unique<PosixFileSystem>(helpers);
}

}  // namespace dorantek
