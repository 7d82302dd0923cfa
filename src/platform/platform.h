// The host layer: the only services dorantek takes from the operating system.
//
// Every path handed to these interfaces is a DOS path ("C:\FILES\GAME.ZIP",
// "Dorantek.cfg"): the implementation resolves it on the host, matching each
// component without regard to letter case and mapping drive letters. Failures come
// back as DOS error numbers (2 file not found, 3 path not found, 5 access denied,
// 100 read error, 101 write error); nothing here throws or ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dosstamp.h"

namespace dorantek {

// DOS error numbers as the program reports them.
enum DosError : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kReadError = 100,
  kWriteError = 101,
};

// A file opened for reading. Reads are sequential unless stated.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `size` bytes. Returns the number read (0 at the end of the file),
  // or -1 with `error` set to the DOS error number.
  virtual std::ptrdiff_t read(char* buffer, std::size_t size, int& error) = 0;
  // Reads up to `size` bytes at `offset` without moving the sequential position.
  // Same result convention as read().
  virtual std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size,
                                int& error) = 0;
};

// A file opened for writing (created or truncated).
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all `size` bytes. Returns 0, or the DOS error number of the failure.
  virtual int write(const char* data, std::size_t size) = 0;
  // The file's last-write time stamp as the host reports it now, if it can be read.
  virtual std::optional<DosStamp> lastWriteStamp() = 0;
};

// What a directory search finds: an ordinary, non-hidden file.
struct FoundFile {
  std::string name;  // the name as spelled on disk
  std::uint64_t size = 0;
  DosStamp stamp = 0;
  // The file is one this process has created for writing: its size and time
  // are those of the moment of the look-up, and change as the run goes on.
  bool beingWritten = false;
};

// Answers file look-ups for one area section. It may read each directory once and
// answer later look-ups from what it read; every answer equals what a fresh search
// of the directory as it stood at the first look-up in it would give. One finder
// serves one thread at a time.
class FileFinder {
 public:
  virtual ~FileFinder() = default;
  // The first ordinary, non-hidden file that `dosPath` names. The last component
  // may hold the wildcards ? and *. An exact spelling wins; otherwise the
  // case-blind match that comes first in byte order.
  virtual std::optional<FoundFile> findFirst(std::string_view dosPath) = 0;
  // Another finder of the same area section, for another thread: the peers of a
  // section may be used at the same time, and a directory that one of them has
  // read is not read again by the others, so that they answer as one finder
  // would. Any thread may ask for a peer while this finder lives.
  virtual std::unique_ptr<FileFinder> newPeer() const = 0;
};

// How a file opened for reading is used; record files must be ordinary files.
enum class ReadKind { kText, kRecords };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens `dosPath` for reading. On failure returns null with `error` set.
  virtual std::unique_ptr<ReadableFile> openRead(std::string_view dosPath, ReadKind kind,
                                                 int& error) = 0;
  // The process's standard input; the same object on every call.
  virtual ReadableFile& standardInput() = 0;
  // Creates `dosPath`, or truncates it if it exists. On failure returns null with
  // `error` set.
  virtual std::unique_ptr<WritableFile> create(std::string_view dosPath, int& error) = 0;
  // Names of the ordinary, non-hidden files that `dosPattern` matches (wildcards in
  // the last component), in byte order. Returns nullopt when the search fails.
  virtual std::optional<std::vector<std::string>> listFiles(std::string_view dosPattern) = 0;
  // A finder for a new area section, whose directory index lives as long as the
  // finder and its peers. Any thread may call this; the file system serves
  // finders on several threads at once.
  virtual std::unique_ptr<FileFinder> newFinder() = 0;

  // Host paths: the outputs named on the command line are paths in the host's own
  // spelling, relative to the current directory unless absolute; no DOS rules
  // apply to them.
  //
  // Creates or truncates the file at `hostPath`. On failure returns null with
  // `error` set.
  virtual std::unique_ptr<WritableFile> createHost(std::string_view hostPath, int& error) = 0;
  // Renames host file `from` to `to`, replacing `to` at once. Returns 0 or the
  // DOS error number.
  virtual int renameHost(std::string_view from, std::string_view to) = 0;
};

// The screen console (standard error) and the standard output.
class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;
  virtual void writeStandardOutput(std::string_view text) = 0;
  // True when the console is an interactive terminal that understands cursor moves.
  virtual bool isTerminal() const = 0;
  // True once after each keyboard break (Ctrl-C) that has not been taken yet.
  virtual bool takeBreak() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The local date and time now.
  virtual DateTime now() = 0;
};

// The number of CPUs this process may run on; at least 1.
unsigned usableCpuCount();

// Called first by every helper thread the program starts: leaves the host's
// stop signals (keyboard break, terminate, hang-up) to the main thread, which
// acts on them.
void prepareHelperThread();

// The host services of one run, built by main and passed by reference.
struct Platform {
  FileSystem& fileSystem;
  Console& console;
  Clock& clock;
};

}  // namespace dorantek
