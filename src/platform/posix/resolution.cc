/*
 * Turns DOS paths into host paths on a file system that tells upper from lower case. The drive or
 * root gives a base directory, and each component is then matched against the names on disk, first
 * exactly and then with case folded in the CP437 form. Directory listings read for this are shared
 * behind a mutex and kept only while the directory's identity and times stay the same. A component
 * that matches nothing passes through as given, so paths of files yet to be made resolve too.
 */
#include "platform/posix/resolution.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>

#include "core/cp437.h"
#include "core/textutil.h"
#include "platform/dospath.h"
#include "platform/posix_errors.h"

namespace dorantek::posix_host {

namespace {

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

// The number of components in an absolute host path ("/" has none).
int depthOf(std::string_view absolute) {
  int depth = 0;
  for (std::size_t i = 0; i < absolute.size(); ++i) {
    // Counts the starts of components, so repeated and trailing slashes add nothing: "/a//b/" has
    // depth 2.
    if (absolute[i] != '/' && (i == 0 || absolute[i - 1] == '/')) ++depth;
  }
  return depth;
}

}  // namespace

std::string joinHost(const std::string& directory, std::string_view name) {
  // The current directory adds no prefix, so a relative result stays a bare name.
  if (directory.empty() || directory == ".") return std::string(name);
  std::string out = directory;
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string absoluteHostPath(std::string_view current, std::string_view path) {
  std::vector<std::string_view> parts;
  const auto split = [](std::string_view text, const auto& take) {
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find('/', at), text.size());
      take(text.substr(at, end - at));
      at = end + 1;
    }
  };
  if (!path.starts_with('/')) {
    split(current, [&](std::string_view part) {
      if (!part.empty()) parts.push_back(part);
    });
  }
  // parts[0, known) are directories of the current directory's own path.
  std::size_t known = parts.size();
  split(path, [&](std::string_view part) {
    if (part.empty() || part == ".") return;
    // Only a ".." that climbs out of the current directory's own path is worked out in the text.
    // One after a named component is kept for the host, since that component may be a link whose
    // parent lies elsewhere: from "/a/b", "../c/../d" becomes "/a/c/../d".
    if (part == ".." && parts.size() == known) {
      if (!parts.empty()) parts.pop_back();
      known = parts.size();
      return;
    }
    parts.push_back(part);
  });
  std::string out;
  for (const std::string_view part : parts) out.append("/").append(part);
  // A trailing slash survives, and a path with no parts left becomes "/".
  if (out.empty() || path.ends_with('/')) out.push_back('/');
  return out;
}

bool entryExists(const std::string& hostPath) {
  struct stat st {};
  // Does not follow links, so a dangling link counts as an entry.
  return ::lstat(hostPath.c_str(), &st) == 0;
}

// Follows links one at a time up to a name that is not a link, whether or not anything exists
// there. On a failed step it returns the path reached so far.
std::string danglingTarget(std::string path) {
  // As many links as the host follows itself.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // The buffer has one byte to spare, because readlink cuts off a long target without an error:
    // a result that fills it may be incomplete and is not used.
    std::string named(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), named.data(), named.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= named.size()) break;
    named.resize(static_cast<std::size_t>(length));
    if (named.front() == '/') {
      path = std::move(named);
      continue;
    }
    const std::size_t slash = path.rfind('/');
    // A relative target counts from the directory of the link: "d/l" pointing to "x" leads to
    // "d/x".
    path = slash == std::string::npos ? named : path.substr(0, slash + 1) + named;
  }
  return path;
}

bool sameDirectory(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && sameTime(a.st_mtim, b.st_mtim) &&
         sameTime(a.st_ctim, b.st_ctim);
}

// Tells whether a listing read from now on can be kept, that is, whether a later change is bound
// to show in the directory's times.
bool settled(const struct stat& status) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  // A stamp is taken from a clock that ticks at most as finely as the zeros
  // that end its nanoseconds say: whole seconds (FAT keeps two), hundredths
  // (exFAT), or the kernel's coarse clock, a few milliseconds behind the time
  // read here. A change after a read more than two such ticks past the
  // directory's times gets later times.
  const auto tickOf = [](long nanoseconds) {
    // For 120,000,000 ns the tick grows to 10,000,000, as the next step no longer divides it; with
    // a finer coarse clock the margin is then 20 ms. Zero nanoseconds give a whole second, and so
    // a margin of two.
    std::int64_t tick = 1;
    while (tick < kSecond && nanoseconds % (tick * 10) == 0) tick *= 10;
    return tick;
  };
  static const std::int64_t coarseTick = [] {
    struct timespec tick {};
#ifdef CLOCK_REALTIME_COARSE
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) == 0 && tick.tv_sec == 0 && tick.tv_nsec > 0) {
      return static_cast<std::int64_t>(tick.tv_nsec);
    }
#endif
    return kSecond / 100;
  }();
  const std::int64_t margin =
      2 * std::max({coarseTick, tickOf(status.st_mtim.tv_nsec), tickOf(status.st_ctim.tv_nsec)});
  struct timespec now {};
  // Without a clock nothing counts as settled, so the listing is used once and not kept.
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const auto age = [&now](const struct timespec& t) {
    return static_cast<std::int64_t>(now.tv_sec - t.tv_sec) * kSecond + (now.tv_nsec - t.tv_nsec);
  };
  // A time in the future has a negative age and is therefore not settled either.
  return age(status.st_mtim) > margin && age(status.st_ctim) > margin;
}

// The status must have been taken before the call, as it is stored with names read after it. The
// lock is held during the read, so threads asking for the same directory do not read it twice when
// the listing is kept.
std::string ComponentCache::match(const std::string& directory, std::string_view component,
                                  const struct stat& status) {
  std::string key;
  for (const char c : component) key.push_back(foldCase(c));
  const std::lock_guard<std::mutex> lock(mutex_);
  auto it = directories_.find(directory);
  if (it == directories_.end() || !sameDirectory(it->second.status, status)) {
    if (it != directories_.end()) directories_.erase(it);
    // A change right after the read could leave the times as they are and the stored names out of
    // date, so this answer is worked out for one component alone.
    if (!settled(status)) return scan(directory, key, component);
    Names names;
    readNames(directory, names);
    // An oversized listing still answers this call but is not stored.
    if (names.size() > kMaxNames) return pick(names, key, component);
    if (directories_.size() >= kMaxDirectories) directories_.clear();
    it = directories_.emplace(directory, Directory{status, std::move(names)}).first;
  }
  return pick(it->second.names, key, component);
}

void ComponentCache::addName(Names& names, std::string name) {
  if (std::optional<std::string> form = utf8NameToCp437(name)) {
    auto& converted = names[foldCase(*form)].converted;
    std::pair<std::string, std::string> entry{std::move(*form), std::move(name)};
    // Sorted by form and then by spelling, so that the choice among names that fold alike does not
    // depend on the order in which the host lists them.
    converted.insert(std::lower_bound(converted.begin(), converted.end(), entry), std::move(entry));
    return;
  }
  Alike& alike = names[foldCase(name)];
  // For the same reason, the smallest of the names without a CP437 form is the one kept.
  if (alike.raw.empty() || name < alike.raw) alike.raw = std::move(name);
}

void ComponentCache::readNames(const std::string& directory, Names& names) {
  for (std::string& name : readDirectoryNames(directory)) addName(names, std::move(name));
}

std::string ComponentCache::scan(const std::string& directory, const std::string& key,
                                 std::string_view component) {
  // Only the names that may fold to `key`: one in ASCII folds to a name of its
  // own length.
  Names names;
  for (std::string& name : readDirectoryNames(directory)) {
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // A name with other characters may take more bytes in UTF-8 than in CP437, so its length rules
    // nothing out.
    if (ascii && name.size() != key.size()) continue;
    addName(names, std::move(name));
  }
  return pick(names, key, component);
}

// An exact form wins, then a name without a CP437 form, then the first in sorted order. With
// README and Readme on disk, "ReadMe" gives README.
std::string ComponentCache::pick(const Names& names, const std::string& key,
                                 std::string_view component) {
  const auto it = names.find(key);
  if (it == names.end()) return std::string(component);
  const Alike& alike = it->second;
  for (const auto& [form, spelling] : alike.converted) {
    if (form == component) return spelling;
  }
  if (!alike.raw.empty()) return alike.raw;
  return alike.converted.empty() ? std::string(component) : alike.converted.front().second;
}

std::string matchComponent(const std::string& directory, std::string_view component,
                           ComponentCache& cache) {
  // A name present exactly as spelled wins without any directory read, even if others fold to it.
  if (entryExists(joinHost(directory, component))) return std::string(component);
  // Taken before the directory is read, so that a change during the read shows
  // at the next resolution.
  struct stat status {};
  if (::stat(directory.empty() ? "." : directory.c_str(), &status) != 0) {
    return std::string(component);  // nothing can be read there
  }
  return cache.match(directory, component, status);
}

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
    // getcwd gives a path free of links, so the drive's root must be resolved too before the two
    // can be compared.
    char* real = ::realpath(mapped, nullptr);
    if (real == nullptr) continue;
    std::string root = real;
    std::free(real);
    // The slash check keeps a root of "/home/a" from holding "/home/ab".
    const bool holds = root == "/" || current == root ||
                       (current.compare(0, root.size(), root) == 0 && current[root.size()] == '/');
    // The innermost root wins, and of two drives with the same root the earlier letter. In
    // "/srv/c/games/x" with a root of "/srv/c", the depth is 4 - 2 = 2.
    if (holds && (bestLength == 0 || root.size() > bestLength)) {
      bestLength = root.size();
      out.root = mapped;
      out.depth = depthOf(current) - depthOf(root);
      out.letter = letter;
    }
  }
  return out;
}

std::atomic<std::uint32_t> unmappedDrivesUsed{0};
std::atomic<std::uint32_t> unmappedDrivesTold{0};

void noteUnmappedDrive(char letter) {
  const std::uint32_t bit = std::uint32_t{1} << (letter - 'A');
  // The plain load spares the shared word a write once the bit is set; threads that both pass it
  // set the same bit, which does no harm. The letter must lie in A to Z, C being bit 2.
  if ((unmappedDrivesUsed.load(std::memory_order_relaxed) & bit) == 0) {
    unmappedDrivesUsed.fetch_or(bit, std::memory_order_relaxed);
  }
}

HostPath resolve(std::string_view dosPath, ComponentCache& cache) {
  // A DOS program's path ended at its first NUL byte.
  const DosPath parsed = parseDosPath(dosPath.substr(0, dosPath.find('\0')));
  HostPath out;
  std::string base;
  if (parsed.drive != 0) {
    const char* mapped = std::getenv(driveVariableName(parsed.drive).c_str());
    if (mapped == nullptr || *mapped == '\0') {
      out.driveMapped = false;
      if (parsed.drive >= 'A' && parsed.drive <= 'Z') noteUnmappedDrive(parsed.drive);
      // The path stays unset here, so callers have to look at driveMapped first.
      return out;
    }
    base = mapped;
  } else if (parsed.fromRoot) {
    base = currentDrive().root;
  } else {
    base = ".";
  }
  const auto join = [&](const std::vector<std::string>& parts, std::size_t count) {
    std::string path = base;
    for (std::size_t i = 0; i < count; ++i) path = joinHost(path, parts[i]);
    return path;
  };
  const std::vector<std::string> parts = walkDosPath<std::string>(
      parsed, "..",
      [&](const std::vector<std::string>& walked, std::string_view component) {
        // Each component is looked up in the directory formed by those already matched, so a
        // correction early in the path carries over to the later ones.
        return matchComponent(join(walked, walked.size()), component, cache);
      },
      [] { return currentDrive().depth; });
  out.namesDirectory = namesDirectory(parsed);
  out.path = join(parts, parts.size());
  // With C mapped to "/srv", C:\A\B.TXT has the directory "/srv/A"; a path that itself names a
  // directory is its own.
  out.directory = out.namesDirectory || parts.empty() ? out.path : join(parts, parts.size() - 1);
  return out;
}

bool isDirectory(const std::string& hostPath) {
  struct stat st {};
  return ::stat(hostPath.empty() ? "." : hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int openError(int hostError, const HostPath& host, IoOperation operation) {
  // The host reports ENOENT both for a missing file and for a missing directory on the way, which
  // DOS tells apart, so the directory is checked here.
  if (hostError == ENOENT && !isDirectory(host.directory)) {
    return noteHostError(hostError, kPathNotFound);
  }
  return dosErrorOf(hostError, operation);
}

int directoryAsFileError(const HostPath& host) {
  return isDirectory(host.path) ? kAccessDenied : kPathNotFound;
}

bool isHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

}  // namespace dorantek::posix_host
