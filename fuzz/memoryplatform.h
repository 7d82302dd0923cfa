// An in-memory host for the fuzz targets: a file system held in a map, a fixed
// clock and a console that records what it is given and can report a keyboard
// break at a chosen console write.
//
// DOS paths resolve here as on the real host, only simpler: both separators
// split, names match without regard to case, "." is dropped, ".." climbs but
// never above its root, drive C: is the only mapped drive (anything else fails
// with error 3), and a path that starts with a separator starts at the same root
// as a relative one (the current directory lies on no mapped drive). A file's
// identity is its key; locks are always free unless the test holds the board.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dospath.h"
#include "platform/platform.h"

namespace fuzzing {

using dorantek::DosStamp;

// A reader over its own copy of the bytes, so a later write, rename or removal of the file does
// not change what it returns. read() moves a cursor; readAt() neither uses nor moves it, so the
// two can be mixed on one object.
class MemoryReadable final : public dorantek::ReadableFile {
 public:
  explicit MemoryReadable(std::string data) : data_(std::move(data)) {}

  std::ptrdiff_t read(char* buffer, std::size_t size, int& /*error*/) override {
    // pos_ never passes the end, so the subtraction cannot wrap. With 10 bytes and a buffer of 8,
    // the calls give 8, then 2, then 0 for the end of the file.
    const std::size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size,
                        int& /*error*/) override {
    // This test must come before the subtraction below: both values are unsigned, and an offset
    // past the end would wrap to a huge count.
    if (offset >= data_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, data_.size() - offset);
    std::memcpy(buffer, data_.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

// The value kept under a folded key. The key decides which file is meant; the spelling keeps the
// letter case for listings and matches.
struct MemoryEntry {
  std::string spelling;  // the last component as stored
  std::string data;
  DosStamp stamp = 0;
  bool directory = false;
};

class MemoryFileSystem;

// Scratch data lives only in this object and never enters the file system's map, so no listing or
// look-up finds it. Writes append; reads are by offset.
class MemoryScratch final : public dorantek::ScratchFile {
 public:
  int write(const char* data, std::size_t size) override {
    data_.append(data, size);
    return dorantek::kNoError;
  }
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size,
                        int& /*error*/) override {
    if (offset >= data_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, data_.size() - offset);
    std::memcpy(buffer, data_.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string data_;
};

// Writes straight into the map's entry, so look-ups see the new size and stamp after each write.
// The reference survives the insertion of other keys, because std::map does not move its nodes,
// but it ends when the entry is erased. Renaming and removing both erase, so a writer must not be
// used after either.
class MemoryWritable final : public dorantek::WritableFile {
 public:
  // `mutex` guards the entry against look-ups on other threads.
  MemoryWritable(MemoryEntry& entry, std::size_t capacity, DosStamp stamp, std::mutex& mutex)
      : entry_(entry), capacity_(capacity), stamp_(stamp), mutex_(mutex) {}

  int write(const char* data, std::size_t size) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The limit is per file, and a write that would pass it stores nothing. With a capacity of 10
    // and 8 bytes held, 3 more are refused and the 8 remain, while 2 more are taken.
    if (entry_.data.size() + size > capacity_) return dorantek::kWriteError;  // a full disk
    entry_.data.append(data, size);
    entry_.stamp = stamp_;
    return dorantek::kNoError;
  }
  std::optional<DosStamp> lastWriteStamp() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return entry_.stamp;
  }
  int close() override { return dorantek::kNoError; }

 private:
  MemoryEntry& entry_;
  std::size_t capacity_;
  DosStamp stamp_;
  std::mutex& mutex_;
};

// The host key of a DOS path: its components folded to lower case and joined by
// "/", "c:/" in front for drive C. Empty optional for an unmapped drive.
inline std::optional<std::string> memoryKey(std::string_view dosPath) {
  // For drive C with the components FILES, "..", Lists and A.TXT, FILES is dropped again and the
  // key is "c:/lists/a.txt". With no components left, the key is "c:" for the drive and the empty
  // string for a path without one.
  const dorantek::DosPath parsed = dorantek::parseDosPath(dosPath);
  if (parsed.drive != 0 && parsed.drive != 'C') return std::nullopt;
  std::vector<std::string> parts;
  for (const std::string_view component : parsed.components) {
    if (component == ".") continue;
    if (component == "..") {
      // A ".." with nothing left to drop is ignored, which keeps the path at its root.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(dorantek::foldCase(component));
  }
  std::string key = parsed.drive != 0 ? "c:" : "";
  for (const std::string& part : parts) {
    if (!key.empty()) key.push_back('/');
    key.append(part);
  }
  return key;
}

// Climbs one level: "c:/files/a.zip" gives "c:/files", then "c:", and "files" gives the empty key.
// Look-ups compare this result with a directory's key, so they match direct children only.
inline std::string parentKey(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  if (slash != std::string::npos) return key.substr(0, slash);
  return key.size() > 2 && key.compare(0, 2, "c:") == 0 ? "c:" : "";
}

class MemoryFinder;

// Board files and host files share one map, the latter under keys that begin with "host:".
// Directories are entries too, and create() and rename() refuse a target whose parent has none.
class MemoryFileSystem final : public dorantek::FileSystem {
 public:
  // Both roots need entries of their own; without them directoryExists() would fail for the root
  // and no file could be created there.
  MemoryFileSystem() {
    addDirectory("");
    addDirectory("C:");
  }

  // Adds a file at `dosPath`, making its directories.
  void addFile(std::string_view dosPath, std::string data, DosStamp stamp = 0) {
    const auto key = memoryKey(dosPath);
    // An unmapped drive or a path that comes down to a root is ignored without a report.
    if (!key || key->empty() || *key == "c:") return;
    // Makes the missing parents from the bottom up: FILES\A\X.ZIP adds "files/a", then "files".
    // try_emplace leaves a directory that is already there untouched, and the loop ends at the
    // roots, which the constructor made.
    for (std::string up = parentKey(*key); !up.empty() && up != "c:"; up = parentKey(up)) {
      entries_.try_emplace(up, MemoryEntry{lastComponent(up), {}, 0, true});
    }
    std::string_view dir, name;
    dorantek::splitDirectory(dosPath, dir, name);
    // The key is folded, so adding a.zip after A.ZIP replaces the data, the stamp and the spelling
    // of the same entry.
    MemoryEntry& entry = entries_[*key];
    if (entry.directory) return;
    entry = MemoryEntry{std::string(name), std::move(data), stamp, false};
  }
  // Makes this one directory and not its parents. An entry already under the key is left as it is.
  void addDirectory(std::string_view dosPath) {
    const auto key = memoryKey(dosPath);
    if (key) entries_.try_emplace(*key, MemoryEntry{lastComponent(*key), {}, 0, true});
  }
  // Assigns a fresh reader into the same object, so reading starts at the first byte again and a
  // reference from standardInput() stays valid.
  void setStandardInput(std::string data) { input_ = MemoryReadable(std::move(data)); }
  // Another run holds the board's lock.
  void setBoardBusy(bool busy) { boardBusy_ = busy; }
  // Each writer takes the limit and the clock stamp when it is created, so this and setNow()
  // affect only writers made afterwards.
  void setCapacity(std::size_t bytes) { capacity_ = bytes; }
  void setNow(DosStamp stamp) { now_ = stamp; }

  // The keys of every file created, and the entry of `key`.
  const std::set<std::string>& created() const { return created_; }
  // The key must already be in its stored form: folded as by memoryKey(), or "host:" and the exact
  // host path. The pointer is null for an unknown key and is good until that entry is erased.
  const MemoryEntry* entry(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }

  std::unique_ptr<dorantek::ReadableFile> openRead(std::string_view dosPath,
                                                   dorantek::ReadKind /*kind*/,
                                                   int& error) override {
    const auto key = memoryKey(dosPath);
    if (!key) {
      error = dorantek::kPathNotFound;
      return nullptr;
    }
    const auto it = entries_.find(*key);
    if (it == entries_.end()) {
      // A missing name in an existing directory is reported differently from a missing directory,
      // so the caller can tell the two apart.
      error = directoryExists(parentKey(*key)) ? dorantek::kFileNotFound : dorantek::kPathNotFound;
      return nullptr;
    }
    if (it->second.directory) {
      error = dorantek::kAccessDenied;
      return nullptr;
    }
    return std::make_unique<MemoryReadable>(it->second.data);
  }

  dorantek::ReadableFile& standardInput() override { return input_; }

  std::unique_ptr<dorantek::WritableFile> create(std::string_view dosPath, int& error) override {
    const auto key = memoryKey(dosPath);
    if (!key || !directoryExists(parentKey(*key))) {
      error = dorantek::kPathNotFound;
      return nullptr;
    }
    const dorantek::DosPath parsed = dorantek::parseDosPath(dosPath);
    auto it = entries_.find(*key);
    // Such a path names a directory and not a file. The error is access denied if that directory
    // exists, and path not found if it does not.
    if (parsed.endsWithSeparator || parsed.components.empty() ||
        (it != entries_.end() && it->second.directory)) {
      error = directoryExists(*key) ? dorantek::kAccessDenied : dorantek::kPathNotFound;
      return nullptr;
    }
    // Only a new entry takes its spelling from the path. An existing file is emptied but keeps its
    // old spelling, and its old stamp until the first write.
    if (it == entries_.end()) {
      std::string_view dir, name;
      dorantek::splitDirectory(dosPath, dir, name);
      it = entries_.emplace(*key, MemoryEntry{std::string(name), {}, now_, false}).first;
    }
    it->second.data.clear();
    created_.insert(*key);
    return std::make_unique<MemoryWritable>(it->second, capacity_, now_, mutex_);
  }

  // An empty optional means that the directory does not exist; an empty vector means that it
  // exists but nothing in it matches.
  std::optional<std::vector<std::string>> listFiles(std::string_view dosPattern) override {
    std::string_view dir, pattern;
    dorantek::splitDirectory(dosPattern, dir, pattern);
    const auto dirKey = memoryKey(dir);
    if (!dirKey || !directoryExists(*dirKey)) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& [key, entry] : entries_) {
      if (!entry.directory && parentKey(key) == *dirKey &&
          dorantek::wildcardMatch(pattern, entry.spelling) && !isHidden(entry.spelling)) {
        names.push_back(entry.spelling);
      }
    }
    // The map runs in the order of the folded keys, which puts a.txt before B.TXT. Sorting by the
    // spelling's bytes puts B.TXT first, since capitals come before small letters.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<dorantek::FileFinder> newFinder() override;

  int rename(std::string_view dosFrom, std::string_view dosTo) override {
    const auto from = memoryKey(dosFrom);
    const auto to = memoryKey(dosTo);
    if (!from || !to || !directoryExists(parentKey(*to))) return dorantek::kPathNotFound;
    const auto it = entries_.find(*from);
    if (it == entries_.end() || it->second.directory) return dorantek::kFileNotFound;
    // The entry is taken out before the target is stored. A rename that changes only the letter
    // case has the same key on both sides, and erasing last would delete the result.
    MemoryEntry moved = std::move(it->second);
    entries_.erase(it);
    created_.erase(*from);
    std::string_view dir, name;
    dorantek::splitDirectory(dosTo, dir, name);
    moved.spelling = std::string(name);
    entries_[*to] = std::move(moved);
    // The target counts as created even if the source was added with addFile(), so findFirst()
    // reports it as written.
    created_.insert(*to);
    return dorantek::kNoError;
  }

  // A directory's host path is its key and "/"; identities are hashes of keys.
  std::optional<dorantek::HostDirectory> hostDirectoryOf(std::string_view dosDirectory) override {
    const auto key = memoryKey(dosDirectory);
    if (!key || !directoryExists(*key)) return std::nullopt;
    return dorantek::HostDirectory{*key + "/", identityOf(*key)};
  }
  std::optional<std::vector<dorantek::ListedFile>> listHostDirectory(
      const dorantek::HostDirectory& directory) override {
    // Writers on other threads may be appending, and the loop reads each entry's size and stamp.
    const std::lock_guard<std::mutex> lock(mutex_);
    // Undoes hostDirectoryOf(), which put one "/" after the key; the root's path "/" becomes the
    // empty key again.
    const std::string dirKey = directory.path.substr(0, directory.path.size() - 1);
    if (!directoryExists(dirKey)) return std::nullopt;
    std::vector<dorantek::ListedFile> files;
    for (const auto& [key, entry] : entries_) {
      if (entry.directory || parentKey(key) != dirKey || isHidden(entry.spelling)) continue;
      // A host path without a slash, such as "host:out.txt", has the empty key as its parent and
      // would otherwise be listed with the root.
      if (key.compare(0, 5, "host:") == 0) continue;
      dorantek::ListedFile file{entry.spelling, identityOf(key)};
      file.detailed = true;
      file.size = entry.data.size();
      file.stamp = entry.stamp;
      files.push_back(std::move(file));
    }
    return files;
  }
  bool detailHostFile(const dorantek::HostDirectory& /*directory*/,
                      dorantek::ListedFile& file) override {
    // listHostDirectory() has already filled in size and stamp, so there is nothing left to fetch.
    return file.detailed;
  }

  // Host files live beside the board's, under keys of their own.
  std::unique_ptr<dorantek::WritableFile> createHost(std::string_view hostPath,
                                                     int& /*error*/) override {
    // Host paths are not folded, so names that differ only in case are different files here. No
    // parent directory is needed.
    const std::string key = "host:" + std::string(hostPath);
    MemoryEntry& entry = entries_[key];
    // Replaces whatever the key held, so a second creation starts from an empty file.
    entry = MemoryEntry{std::string(hostPath), {}, now_, false};
    created_.insert(key);
    return std::make_unique<MemoryWritable>(entry, capacity_, now_, mutex_);
  }
  int renameHost(std::string_view from, std::string_view to) override {
    const auto it = entries_.find("host:" + std::string(from));
    if (it == entries_.end()) return dorantek::kFileNotFound;
    MemoryEntry moved = std::move(it->second);
    entries_.erase(it);
    created_.erase("host:" + std::string(from));
    moved.spelling = std::string(to);
    entries_["host:" + std::string(to)] = std::move(moved);
    created_.insert("host:" + std::string(to));
    return dorantek::kNoError;
  }

  std::unique_ptr<dorantek::ReadableFile> openReadHost(std::string_view hostPath,
                                                       int& error) override {
    const auto it = entries_.find("host:" + std::string(hostPath));
    if (it == entries_.end() || it->second.directory) {
      error = dorantek::kFileNotFound;
      return nullptr;
    }
    return std::make_unique<MemoryReadable>(it->second.data);
  }
  // Host files are never the board's: their keys are their own.
  std::optional<dorantek::HostIdentity> identifyHost(std::string_view hostPath) override {
    const std::string key = "host:" + std::string(hostPath);
    const auto it = entries_.find(key);
    // The leading number separates the cases: 2 for a missing host file, 1 for a missing board
    // file in identify(), and 0 for a file that exists. A missing host path therefore cannot equal
    // a missing board path.
    if (it == entries_.end()) return dorantek::HostIdentity{2, 0, key, false};
    if (it->second.directory) return std::nullopt;
    return dorantek::HostIdentity{0, numberOf(key), {}, false};
  }
  int removeHost(std::string_view hostPath) override {
    const std::string key = "host:" + std::string(hostPath);
    if (entries_.erase(key) == 0) return dorantek::kFileNotFound;
    created_.erase(key);
    return dorantek::kNoError;
  }
  int makeHostDirectory(std::string_view hostPath) override {
    const std::string key = "host:" + std::string(hostPath);
    const auto it = entries_.find(key);
    if (it != entries_.end())
      return it->second.directory ? dorantek::kNoError : dorantek::kAccessDenied;
    entries_[key] = MemoryEntry{std::string(hostPath), {}, 0, true};
    return dorantek::kNoError;
  }

  std::unique_ptr<dorantek::ScratchFile> createScratch() override {
    return std::make_unique<MemoryScratch>();
  }

  std::optional<dorantek::HostIdentity> identify(std::string_view dosPath) override {
    const auto key = memoryKey(dosPath);
    const dorantek::DosPath parsed = dorantek::parseDosPath(dosPath);
    if (!key || parsed.endsWithSeparator || parsed.components.empty()) return std::nullopt;
    const auto it = entries_.find(*key);
    if (it != entries_.end()) {
      if (it->second.directory) return std::nullopt;
      return dorantek::HostIdentity{0, numberOf(*key), {}, false};
    }
    if (!directoryExists(parentKey(*key))) return std::nullopt;
    // A file not yet made is known by its directory's number and its folded key, so two spellings
    // of one future file compare alike. Once the file exists, its identity takes the form with 0.
    return dorantek::HostIdentity{1, numberOf(parentKey(*key)), *key, false};
  }

  std::unique_ptr<dorantek::FileLock> lockExclusive(std::string_view dosPath, bool& busy) override {
    busy = false;
    const auto key = memoryKey(dosPath);
    const auto it = key ? entries_.find(*key) : entries_.end();
    // A null result with busy still false means that there is no such file. Only a file that
    // exists can report the board as busy.
    if (it == entries_.end() || it->second.directory) return nullptr;
    busy = boardBusy_;
    return busy ? nullptr : std::make_unique<dorantek::FileLock>();
  }

  // Any thread may look up while the run writes its lists; the files are made
  // and named before the look-ups begin.
  std::optional<dorantek::FoundFile> findFirst(std::string_view dosPath) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string_view dir, name;
    dorantek::splitDirectory(dosPath, dir, name);
    if (name.empty() || isHidden(name)) return std::nullopt;
    const auto dirKey = memoryKey(dir);
    if (!dirKey || !directoryExists(*dirKey)) return std::nullopt;
    const MemoryEntry* best = nullptr;
    const std::string* bestKey = nullptr;
    for (const auto& [key, entry] : entries_) {
      if (entry.directory || parentKey(key) != *dirKey || isHidden(entry.spelling)) continue;
      if (!dorantek::wildcardMatch(name, entry.spelling)) continue;
      // An exact spelling wins at once. Otherwise the lowest spelling is kept, so the choice does
      // not depend on the map's order: if a.txt and B.TXT both match, B.TXT is returned.
      if (entry.spelling == name) {
        best = &entry;
        bestKey = &key;
        break;
      }
      if (best == nullptr || entry.spelling < best->spelling) {
        best = &entry;
        bestKey = &key;
      }
    }
    if (best == nullptr) return std::nullopt;
    const bool written = created_.count(*bestKey) != 0;
    return dorantek::FoundFile{best->spelling, best->data.size(), best->stamp, written};
  }

 private:
  static bool isHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }
  static dorantek::FileIdentity identityOf(const std::string& key) {
    return dorantek::FileIdentity{1, std::hash<std::string>{}(key)};
  }
  static std::string lastComponent(const std::string& key) {
    const std::size_t slash = key.rfind('/');
    return slash == std::string::npos ? key : key.substr(slash + 1);
  }
  // Takes no lock itself, because callers such as findFirst() already hold mutex_, and a
  // std::mutex must not be locked twice by one thread.
  bool directoryExists(const std::string& key) const {
    const auto it = entries_.find(key);
    return it != entries_.end() && it->second.directory;
  }
  // A number for each key, as a host's file numbers, given out on first use.
  std::uint64_t numberOf(const std::string& key) {
    // The first key gets 1, the next 2, and a known key keeps its number. Nothing is ever removed
    // from this table, so no number is given out twice, even after a file is renamed or removed.
    return numbers_.try_emplace(key, numbers_.size() + 1).first->second;
  }

  std::map<std::string, MemoryEntry> entries_;
  std::set<std::string> created_;
  std::map<std::string, std::uint64_t> numbers_;
  bool boardBusy_ = false;
  MemoryReadable input_{std::string()};
  // The largest value of the type, which in practice means no limit.
  std::size_t capacity_ = static_cast<std::size_t>(-1);
  DosStamp now_ = 0;
  // Guards the contents of entries between writers and look-ups. Methods that add or erase entries
  // do not take it, so they must not run beside look-ups on other threads. It is mutable because
  // findFirst() is const.
  mutable std::mutex mutex_;
};

// Holds only a reference, so the file system must outlive the finder and its peers. With no state
// of its own, a peer for another thread is just one more finder on the same file system.
class MemoryFinder final : public dorantek::FileFinder {
 public:
  explicit MemoryFinder(const MemoryFileSystem& fileSystem) : fileSystem_(fileSystem) {}
  std::optional<dorantek::FoundFile> findFirst(std::string_view dosPath) override {
    return fileSystem_.findFirst(dosPath);
  }
  std::unique_ptr<dorantek::FileFinder> newPeer() const override {
    return std::make_unique<MemoryFinder>(fileSystem_);
  }

 private:
  const MemoryFileSystem& fileSystem_;
};

// Defined here because make_unique needs the complete MemoryFinder, which itself uses
// MemoryFileSystem.
inline std::unique_ptr<dorantek::FileFinder> MemoryFileSystem::newFinder() {
  return std::make_unique<MemoryFinder>(*this);
}

// Keeps console and standard output text in separate strings for a test to examine. Breaks and
// terminations come from call counts and not from real signals, so the same input gives the same
// run.
class MemoryConsole final : public dorantek::Console {
 public:
  // A keyboard break is reported at console write number `breakAt` (1-based);
  // 0 never. A termination request (a hang-up when `hangup`) arrives at the
  // check number `terminateAt` (1-based; 0 never) and stays.
  explicit MemoryConsole(unsigned breakAt = 0, unsigned terminateAt = 0, bool hangup = false)
      : breakAt_(breakAt), terminateAt_(terminateAt), hangup_(hangup) {}
  void write(std::string_view text) override { console.append(text); }
  void writeStandardOutput(std::string_view text) override { standardOutput.append(text); }
  int writeStandardOutputUtf8(std::string_view utf8) override {
    standardOutput.append(utf8);
    return dorantek::kNoError;
  }
  bool isTerminal() const override { return false; }
  // Counts its own calls and is true just once: with breakAt_ 3 the answers are false, false,
  // true, then false. The count is raised before the comparison, so it starts at 1 and a breakAt_
  // of 0 does not match.
  bool takeBreak() override { return ++calls_ == breakAt_; }
  dorantek::Termination termination() override {
    if (terminateAt_ == 0 || ++checks_ < terminateAt_) return dorantek::Termination::kNone;
    // Holding the counter at the limit makes the request permanent and keeps the count from
    // wrapping. With terminateAt_ 2, the first check gives none and every later one gives the
    // request.
    checks_ = terminateAt_;
    return hangup_ ? dorantek::Termination::kHangup : dorantek::Termination::kTerminate;
  }

  std::string console;
  std::string standardOutput;

 private:
  unsigned breakAt_;
  unsigned calls_ = 0;
  unsigned terminateAt_;
  bool hangup_;
  unsigned checks_ = 0;
};

// Time stands still at the given moment and local time equals UTC, so results do not depend on
// when or where the target runs.
class FixedClock final : public dorantek::Clock {
 public:
  explicit FixedClock(dorantek::DateTime now) : now_(now) {}
  dorantek::DateTime now() override { return now_; }
  int utcOffsetMinutes(const dorantek::DateTime& /*local*/) override { return 0; }

 private:
  dorantek::DateTime now_;
};

}  // namespace fuzzing
