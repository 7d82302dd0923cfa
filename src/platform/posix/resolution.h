// DOS paths resolved to host paths: drives from $DORANTEK_DRIVE_<letter>, ".." kept
// within its drive, and each component matched to its spelling on disk.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_errors.h"

namespace dorantek::posix_host {

struct HostPath {
  bool driveMapped = true;
  std::string path;             // the host path; "." for the current directory
  std::string directory;        // the host path of the containing directory
  bool namesDirectory = false;  // the DOS path ended with a separator
};

std::string joinHost(const std::string& directory, std::string_view name);

// Host path `path` as an absolute path from the current directory `current`
// (absolute, as getcwd gives it: no links, no "." or ".."), for messages.
// Empty and "." components go; ".." takes a component of `current` away (the
// host climbs to that one's parent) or stays at the root; a ".." after a
// component of `path` itself is kept, since that component may be a link.
// A closing "/" is kept.
std::string absoluteHostPath(std::string_view current, std::string_view path);

bool entryExists(const std::string& hostPath);

// Where the chain of symbolic links that starts at `path` ends when it leads
// to no file: the name the last link names, joined to its directory.
std::string danglingTarget(std::string path);

// True when `a` and `b`, taken at two times, show the same directory unchanged.
bool sameDirectory(const struct stat& a, const struct stat& b);

// A directory's entries change only together with its modification time, so
// what was read of it holds while its identity and times are as they were; but a
// change within the same clock tick as the read can leave its time as it was. So
// only what was read of a directory unchanged for two ticks of the clock that
// stamps it is kept: two seconds where its times are whole seconds (FAT keeps
// them to two seconds), a fiftieth where they are hundredths (exFAT), two ticks
// of the kernel's coarse clock (a few milliseconds) where they carry nanoseconds.
bool settled(const struct stat& status);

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
                    const struct stat& status);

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

  // Adds `name` under the name it folds to: its CP437 form's, for a name in UTF-8
  // that has one.
  static void addName(Names& names, std::string name);
  static void readNames(const std::string& directory, Names& names);
  static std::string pick(const Names& names, const std::string& key, std::string_view component);
  // pick() among the names of `directory` that may fold to `key`, none of them
  // kept: for a directory that may still change unseen, asked again and again
  // (a directory the run itself has just written).
  static std::string scan(const std::string& directory, const std::string& key,
                          std::string_view component);

  std::mutex mutex_;
  std::unordered_map<std::string, Directory> directories_;  // guarded by mutex_
};

// The spelling on disk of `component` within `directory`.
std::string matchComponent(const std::string& directory, std::string_view component,
                           ComponentCache& cache);

// The drive the current directory lies on: the mapped drive whose directory
// holds it (the most specific; the first letter when two are alike), or the
// host's root. `depth` counts the levels from that root down to the current
// directory.
struct CurrentDrive {
  std::string root = "/";
  int depth = 0;
  char letter = 0;  // 0 for the host's root
};

CurrentDrive currentDrive();

// The drive letters (bit 0 for A:) that a path has used without a mapping, and
// those of them already handed out for a warning. Paths are resolved on every
// look-up thread; a letter is only noted on the path's failure, and once.
extern std::atomic<std::uint32_t> unmappedDrivesUsed;
extern std::atomic<std::uint32_t> unmappedDrivesTold;

void noteUnmappedDrive(char letter);

HostPath resolve(std::string_view dosPath, ComponentCache& cache);

bool isDirectory(const std::string& hostPath);

// The DOS error of a failed open or create of `host`.
int openError(int hostError, const HostPath& host, IoOperation operation);

// A DOS path without a file name names a directory: opening it as a file is
// denied when the directory exists, and a path not found otherwise.
int directoryAsFileError(const HostPath& host);

bool isHidden(std::string_view name);

}  // namespace dorantek::posix_host
