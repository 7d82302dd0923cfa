#include "platform/posix/finder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/cp437.h"
#include "core/textutil.h"
#include "platform/dospath.h"
#include "platform/posix/files.h"

namespace dorantek::posix_host {

namespace {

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
    // Most records spell the name as it is on disk: one metadata call answers them.
    if (directory.index == nullptr && !hasWildcards(name_)) {
      if (auto found = fileAt(directory, name_)) return found;
    }
    const DirectoryIndex& index = indexOf(directory);
    // A directory that cannot be read may still be searched: the exact spelling
    // is then looked up all the same.
    if (!index.complete() || index.contains(name_)) {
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
    directory.slot = section_->slotOf(std::pair<dev_t, ino_t>{status.st_dev, status.st_ino});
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

}  // namespace

DirectoryHandles::DirectoryHandles() : budget_(budgetOfLimit()) {}

bool DirectoryHandles::take() {
  int n = open_.load();
  while (n < budget_) {
    if (open_.compare_exchange_weak(n, n + 1)) return true;
  }
  return false;
}

void DirectoryHandles::give() { open_.fetch_sub(1); }

int DirectoryHandles::budgetOfLimit() {
  constexpr long long kMost = 4096;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return static_cast<int>(kMost);
  }
  // The standard descriptors, the board's locks, the record of the run's
  // temporary names, the inputs, the lists, a record file and the further
  // outputs keep the rest.
  const auto soft = static_cast<long long>(limit.rlim_cur);
  return static_cast<int>(std::clamp((soft - 20) / 2, 1LL, kMost));
}

std::unique_ptr<FileFinder> makeFinder(FinderServices& services,
                                       std::shared_ptr<SectionIndexes> section) {
  return std::make_unique<PosixFinder>(services, std::move(section));
}

}  // namespace dorantek::posix_host
