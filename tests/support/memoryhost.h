// An in-memory host for the unit tests and the fuzz targets: memory files, a
// file system held in a map, a console that keeps what it is given and can
// report a keyboard break or a termination request, and a fixed clock.
//
// The file system is one tree with three roots: the current directory, drive
// C: and the host's root. DOS paths resolve as on the real host, only simpler:
// both separators split, names match without regard to case, "." is dropped,
// ".." climbs but never above its root, C: is the only mapped drive (another
// letter fails with error 3), and a path that starts with a separator starts at
// the current directory (which lies on no mapped drive). Host paths split at
// "/", also match without regard to case (a case-blind host), and are relative
// to the current directory; an absolute one is under the host's root, where the
// current directory is "/board" and drive C: is "/drive_c". So a DOS path and a
// host path that name one file reach one entry, as on a real host.
//
// A file's content lives apart from its names, as an inode does: a file renamed
// or removed while open is still written. A new version that stands for a
// file (create's `standsFor`) is seen by the look-ups under that file's name
// until it replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace testing_support {

// A readable file over `bytes`. Each read gives at most `chunk` bytes, so that
// callers must cope with short reads; once `failAfter` bytes have been handed out,
// reads fail with `failError`.
class MemoryReadableFile final : public dorantek::ReadableFile {
 public:
  explicit MemoryReadableFile(std::string bytes, std::size_t chunk = SIZE_MAX,
                              std::size_t failAfter = SIZE_MAX,
                              int failError = dorantek::kReadError);

  std::ptrdiff_t read(char* buffer, std::size_t size, int& error) override;
  std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size, int& error) override;

  int reads() const { return reads_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t failAfter_;
  int failError_;
  std::size_t position_ = 0;
  int reads_ = 0;
};

// A writable file of its own, not in any file system, that keeps what is
// written; writes fail with `failError` once it is set, the close with
// `closeError`.
class MemoryWritableFile final : public dorantek::WritableFile {
 public:
  int write(const char* data, std::size_t size) override;
  std::optional<dorantek::DosStamp> lastWriteStamp() override { return stamp; }
  int close() override {
    closed = true;
    return closeError;
  }

  std::string bytes;
  std::vector<std::size_t> writes;  // the size of each write, in order
  int failError = dorantek::kNoError;
  int closeError = dorantek::kNoError;
  bool closed = false;
  std::optional<dorantek::DosStamp> stamp;
};

// One entry of the tree as a test sees it.
struct MemoryEntry {
  std::string spelling;  // the last component as stored
  bool directory = false;
  std::string data;  // a file's bytes
  dorantek::DosStamp stamp = 0;
  friend bool operator==(const MemoryEntry&, const MemoryEntry&) = default;
};

class MemoryFileSystem final : public dorantek::FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // Setting up. Each adds the directories on the way; a file where a directory
  // is (or the other way round) is left as it was.
  void addFile(std::string_view dosPath, std::string data, dorantek::DosStamp stamp = 0);
  void addDirectory(std::string_view dosPath);
  // Look-ups and listings see the file at `dosPath` as `size` bytes long, as a
  // file far larger than memory would be.
  void showSize(std::string_view dosPath, std::uint64_t size);
  void addHostFile(std::string_view hostPath, std::string data, dorantek::DosStamp stamp = 0);
  void addHostDirectory(std::string_view hostPath);
  void setStandardInput(std::string data);
  // Another run holds the board's lock.
  void setBoardBusy(bool busy) { boardBusy_ = busy; }
  // The bytes that writes may still add, over every file; past them a write
  // fails with error 101, as on a full disk.
  void setRoom(std::uint64_t bytes) { room_ = bytes; }
  // The stamp that files written get.
  void setNow(dorantek::DosStamp stamp) { now_ = stamp; }

  // Looking: the key of a path (nullopt for an unmapped drive), what is there.
  static std::optional<std::string> keyOfDos(std::string_view dosPath);
  static std::optional<std::string> keyOfHost(std::string_view hostPath);
  std::optional<MemoryEntry> entry(const std::string& key) const;
  // Every entry but the roots, by key.
  std::map<std::string, MemoryEntry> snapshot() const;
  // The keys of the files that hold bytes this run wrote (under their names
  // now), and of those the run created under a name where there was none.
  std::set<std::string> writtenFiles() const;

  // The file system.
  dorantek::ResolvedPath resolve(std::string_view dosPath) override;
  std::optional<std::vector<std::string>> listFiles(std::string_view dosPattern) override;
  std::unique_ptr<dorantek::FileFinder> newFinder() override;
  std::optional<std::vector<dorantek::ListedFile>> listHostDirectory(
      const dorantek::HostDirectory& directory) override;
  bool detailHostFile(const dorantek::HostDirectory& directory,
                      dorantek::ListedFile& file) override;
  std::unique_ptr<dorantek::ReadableFile> openRead(std::string_view hostPath,
                                                   dorantek::ReadKind kind, int& error) override;
  dorantek::ReadableFile& standardInput() override { return *input_; }
  std::optional<dorantek::HostIdentity> identify(std::string_view hostPath) override;
  std::unique_ptr<dorantek::FileLock> lockExclusive(std::string_view hostPath,
                                                    dorantek::Locking how, bool& busy) override;
  std::unique_ptr<dorantek::WritableFile> create(std::string_view hostPath, dorantek::Creation how,
                                                 int& error, std::string_view standsFor) override;
  int replace(std::string_view from, std::string_view to, bool& oldKept) override;
  int remove(std::string_view hostPath) override;
  int makeDirectory(std::string_view hostPath) override;
  int flush(std::string_view hostPath) override;
  std::unique_ptr<dorantek::ScratchFile> createScratch() override;
  std::optional<std::string> absoluteHostPathOf(std::string_view hostPath) override;

  // What was done to the tree, in order: "flush KEY" for each file or
  // directory flushed, "replace FROM TO" for each replace, "remove KEY" for
  // each removal.
  std::vector<std::string> journal() const;

  // A finder's look-up; any thread.
  std::optional<dorantek::FoundFile> findFirst(std::string_view dosPath);

  struct Content;  // a file's bytes, apart from its names
  struct Node;

 private:
  class Writer;
  struct Replacement {
    std::string temporaryKey;
    std::string targetKey;
    std::string name;                  // the name it takes
    std::shared_ptr<Content> old;      // the file it replaces, if any
    std::shared_ptr<Content> content;  // the new version
  };

  // Each expects mutex_ held.
  bool isDirectory(const std::string& key) const;
  void makeParents(const std::string& key);
  std::unique_ptr<dorantek::WritableFile> createAt(const std::optional<std::string>& key,
                                                   std::string_view spelling, int& error);
  int renameKeys(const std::optional<std::string>& from, const std::optional<std::string>& to,
                 std::string_view spelling);
  std::optional<dorantek::HostIdentity> identifyKey(const std::string& key);
  std::string hostSpellingOf(const std::string& key) const;
  const Replacement* replacing(const std::shared_ptr<Content>& content) const;
  std::optional<dorantek::FoundFile> foundOf(const std::string& key, const Node& node) const;

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::vector<std::string> journal_;
  std::vector<Replacement> replacements_;
  std::unique_ptr<MemoryReadableFile> input_;
  std::uint64_t nextNumber_ = 1;
  std::uint64_t room_ = UINT64_MAX;
  dorantek::DosStamp now_ = 0;
  bool boardBusy_ = false;
};

// A console that keeps what is written. A keyboard break is pending once
// (`breakPending`), or arrives at the call `breakAt` of takeBreak() (1-based; 0
// never); a termination request (`terminationKind`) arrives at the call
// `terminationAt` of termination() (1-based; 0 never) and stays. Writes to the
// standard output of UTF-8 documents fail with `standardOutputError`.
class MemoryConsole final : public dorantek::Console {
 public:
  void write(std::string_view text) override { console.append(text); }
  void writeStandardOutput(std::string_view text) override { standardOutput.append(text); }
  int writeStandardOutputUtf8(std::string_view utf8) override {
    if (standardOutputError != dorantek::kNoError) return standardOutputError;
    standardOutput.append(utf8);
    return dorantek::kNoError;
  }
  bool isTerminal() const override { return terminal; }
  bool takeBreak() override;
  dorantek::Termination termination() override;

  std::string console;
  std::string standardOutput;
  bool terminal = false;
  bool breakPending = false;
  long breakAt = 0;
  long breakCalls = 0;
  long terminationAt = 0;
  long terminationCalls = 0;
  dorantek::Termination terminationKind = dorantek::Termination::kTerminate;
  int standardOutputError = dorantek::kNoError;
};

class FixedClock final : public dorantek::Clock {
 public:
  explicit FixedClock(dorantek::DateTime now) : now_(now) {}
  dorantek::DateTime now() override { return now_; }
  int utcOffsetMinutes(const dorantek::DateTime& /*local*/) override { return 0; }

 private:
  dorantek::DateTime now_;
};

}  // namespace testing_support
