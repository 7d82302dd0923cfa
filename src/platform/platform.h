// The host layer: the only services dorantek takes from the operating system.
//
// A DOS path ("C:\FILES\GAME.ZIP", "Dorantek.cfg") is resolved on the host
// once (FileSystem::resolve), matching each component without regard to letter
// case and mapping drive letters; the look-ups of the board's files take DOS
// paths, and every other member host paths. Failures come
// back as DOS error numbers (2 file not found, 3 path not found, 5 access denied,
// 100 read error, 101 write error); nothing here throws or ends the program.
// Two answers are not DOS numbers and never reach a message as they are:
// kInterrupted (a stop signal cut a read short) and kDeviceNotText (a text file
// that is a character or block device).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doserror.h"
#include "core/dosstamp.h"
#include "core/readablefile.h"

namespace dorantek {

// A file opened for writing (created or truncated).
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all `size` bytes. Returns 0, or the DOS error number of the failure.
  virtual int write(const char* data, std::size_t size) = 0;
  // Writes all `size` bytes at `offset`, over bytes written before, and leaves
  // the end of the file where it was. False when this file cannot be written so
  // (the caller does without); otherwise `error` is 0 or the DOS error number of
  // the failure.
  virtual bool writeAt(std::uint64_t /*offset*/, const char* /*data*/, std::size_t /*size*/,
                       int& /*error*/) {
    return false;
  }
  // The file's last-write time stamp as the host reports it now, if it can be
  // read. For a device or FIFO, which keeps no time of its own, the local time at
  // which it was opened.
  virtual std::optional<DosStamp> lastWriteStamp() = 0;
  // Closes the file; later calls do nothing. Returns 0, or kWriteError when the
  // host reports a failure at the close (some network file systems report a full
  // disk only here). The destructor closes a file still open and ignores the result.
  virtual int close() = 0;
};

// A file of the run's own, for what it holds until the run ends: it has no name
// on the host and is gone once closed (or once the program ends in any way).
class ScratchFile {
 public:
  virtual ~ScratchFile() = default;
  // Appends all `size` bytes. Returns 0, or the DOS error number of the failure.
  virtual int write(const char* data, std::size_t size) = 0;
  // Reads up to `size` bytes at `offset`: the number read (0 at the end), or -1
  // with `error` set to the DOS error number.
  virtual std::ptrdiff_t readAt(std::uint64_t offset, char* buffer, std::size_t size,
                                int& error) = 0;
};

// Copies the `size` bytes at `offset` of `from` onto the end of what was written
// to `to`, through a buffer. Returns 0,
// or the DOS error number of the failure with `readFailed` telling whether
// reading `from` failed (or it held fewer bytes) rather than writing `to`.
int copyScratchRange(ScratchFile& from, std::uint64_t offset, std::uint64_t size, WritableFile& to,
                     bool& readFailed);

// Which host file a path names, for telling whether two paths are one file. An
// existing file is known by its device and file number (after links); a file
// that does not exist yet by its directory's numbers and its name folded to lower
// case, as it would be created. (A host path whose directories do not all exist
// yet is known by the nearest one that does and the rest of the path, folded.)
struct HostIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  std::string newName;  // empty for an existing file
  bool isCharacterDevice = false;
  bool isDirectory = false;  // an existing directory (host paths only)
  // What lies there, for the file that the run writes there (host paths only).
  bool isRegular = false;   // an existing ordinary file
  bool isLink = false;      // the path itself is a symbolic link
  std::uint64_t links = 0;  // the names of an existing file (hard links)
  bool writable = false;    // an existing file that the process may write
  std::uint64_t size = 0;   // of an existing ordinary file
  DosStamp stamp = 0;       // its last-write time
  // Where the file lies: after links (one that leads nowhere, at the name it
  // leads to), and spelled as on disk when a name there matches in other
  // letters; for a file not there yet, where it will be made. Empty when the
  // host cannot tell.
  std::string path{};

  friend bool operator==(const HostIdentity& a, const HostIdentity& b) {
    return a.device == b.device && a.number == b.number && a.newName == b.newName;
  }
};

// An advisory lock on a file, held until the object goes away.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// What a directory search finds: an ordinary, non-hidden file.
struct FoundFile {
  std::string name;  // the name as spelled on disk
  std::uint64_t size = 0;
  DosStamp stamp = 0;
  // The file is one this process has created for writing: its size and time
  // are those of the moment of the look-up, and change as the run goes on.
  bool beingWritten = false;
  // The name on disk in the host's own bytes (UTF-8 on a host that spells names
  // in UTF-16), where it is not `name` (a name in UTF-8 seen as its CP437 form);
  // empty otherwise.
  std::string hostName{};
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

// Two names lead to the same host file exactly when their identities are equal.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// A host directory as file look-ups reach it.
struct HostDirectory {
  std::string path;  // in the host's spelling, ending in a separator ("./" for the current one)
  FileIdentity identity;
};

// One ordinary, non-hidden file of a host directory, links followed.
struct ListedFile {
  std::string name;  // as spelled on disk, in CP437
  FileIdentity identity;
  bool detailed = false;  // size and stamp were read
  std::uint64_t size = 0;
  DosStamp stamp = 0;
  // The host's own spelling, where it is not `name` (a name in UTF-8 seen as
  // its CP437 form); empty otherwise.
  std::string hostName{};
  // A name in UTF-8 with a character that has no CP437 form: `name` is its
  // UTF-8 spelling. On POSIX hosts it is seen as its bytes, which only a record
  // of the very same bytes names; on Windows no record can name it.
  bool unspellable = false;
};

// How a file opened for reading is used: record files must be ordinary files;
// a text file may also be a FIFO, but never a character or block device.
enum class ReadKind { kText, kRecords };

// A DOS path as the host resolves it: the host path it names now.
struct ResolvedPath {
  std::string hostPath;         // empty when its drive is not mapped
  bool driveMapped = true;      // false: a drive letter that no variable maps
  bool namesDirectory = false;  // the DOS path ended with a separator
};

// How a file is created for writing.
enum class Creation {
  // A new file of the run's own: created exclusively and never through a
  // link, with the mode 0666 less the umask. Fails when the name is taken.
  kNew,
  // The file there written over from its start (made when missing), through a
  // link: a device, a FIFO, a file of several names.
  kInPlace,
};

// Whether a lock may make the file it locks.
enum class Locking { kExistingFile, kMakeFile };

// The host's file system. A DOS path is resolved once, where it is planned or
// opened (resolve); the look-ups of the board's files keep their DOS matching
// (listFiles, newFinder and the inventories). Every other member works on host
// paths: the host's own spelling, relative to the current directory unless
// absolute, without DOS rules.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // DOS paths and the look-ups.
  //
  // The host path that `dosPath` names now, resolved as every DOS path is (a
  // name that matches nothing keeps its spelling; "." for the current
  // directory). It ends at the path's first NUL byte, as a DOS program's path
  // did. A drive without a mapping is noted for takeUnmappedDrives. Any thread
  // may call this.
  virtual ResolvedPath resolve(std::string_view dosPath) = 0;
  // Names of the ordinary, non-hidden files that `dosPattern` matches (wildcards in
  // the last component), in byte order. Returns nullopt when the search fails.
  virtual std::optional<std::vector<std::string>> listFiles(std::string_view dosPattern) = 0;
  // A finder for a new area section, whose directory index lives as long as the
  // finder and its peers. Any thread may call this; the file system serves
  // finders on several threads at once.
  virtual std::unique_ptr<FileFinder> newFinder() = 0;

  // Inventories of what lies on disk, for reports. They may be called while
  // finders are in use; a directory a finder has read and that has not changed
  // since may be listed from what the finder read.
  //
  // Said before the look-ups begin when inventories will follow them: the file
  // system may then keep what the look-ups read of the last directories, so
  // that listing them reads no names again.
  virtual void keepReadsForInventories() {}
  // Every ordinary, non-hidden file of `directory`, in no set order, with its
  // identity; size and stamp too (`detailed`) where the host gives them at no
  // further cost. Nullopt when the directory cannot be read. Any thread may call
  // this, several at once.
  virtual std::optional<std::vector<ListedFile>> listHostDirectory(
      const HostDirectory& directory) = 0;
  // Reads the size and stamp of `file`, listed from `directory`. False when it
  // is no longer an ordinary file there.
  virtual bool detailHostFile(const HostDirectory& directory, ListedFile& file) = 0;
  // For links to the board's files. The current directory as a DOS path: "X:"
  // for the drive it lies on (nothing when no drive letter holds it), then its
  // directories below that drive's root, each followed by a backslash ("C:\BBS\");
  // nullopt on a host that cannot tell.
  virtual std::optional<std::string> currentDirectory() { return std::nullopt; }
  // The drive letters that paths resolved since the last call used without a
  // mapping, each letter handed out once per run, in alphabetical order; empty on
  // a host where every letter names a drive. Any thread may resolve paths
  // meanwhile.
  virtual std::string takeUnmappedDrives() { return {}; }

  // Host paths.
  //
  // Opens the file at `hostPath` for reading. On failure returns null with
  // `error` set: kPathNotFound when its directory is missing, kAccessDenied for
  // a directory or a record file that is no ordinary file, kDeviceNotText for
  // a text file that is a device.
  virtual std::unique_ptr<ReadableFile> openRead(std::string_view hostPath, ReadKind kind,
                                                 int& error) = 0;
  // The process's standard input; the same object on every call.
  virtual ReadableFile& standardInput() = 0;
  // The host file `hostPath` names, and what lies there (HostIdentity), or
  // nullopt when it names none (a path that cannot be followed). A name not
  // there that matches an existing entry of its directory without regard to
  // case, as the board's look-ups match names, is that entry. An existing
  // directory has an identity with `isDirectory` set. Any thread may call this.
  virtual std::optional<HostIdentity> identify(std::string_view hostPath) = 0;
  // Takes an exclusive advisory lock on the ordinary file `hostPath` without
  // waiting; with kMakeFile the file is made when missing (never through a
  // link). Returns the lock; or null with `busy` set when another process
  // holds one; or null with `busy` clear when there is nothing to lock (no such
  // file, not an ordinary file, no locks on that file system).
  virtual std::unique_ptr<FileLock> lockExclusive(std::string_view hostPath, Locking how,
                                                  bool& busy) = 0;
  // Creates the file at `hostPath` as `how` says. With `standsFor` (a host
  // path), the new file is the new version of the file there: until it takes
  // that name, look-ups, listings and inventories of that name see it as it
  // stands. Any thread may call this. On failure returns null with `error` set
  // (kPathNotFound when the directory is missing).
  virtual std::unique_ptr<WritableFile> create(std::string_view hostPath, Creation how, int& error,
                                               std::string_view standsFor = {}) = 0;
  // Gives the closed file `from` the name `to`, in the same directory,
  // replacing the file there at once: readers see the old file or the new one,
  // never neither. The new file takes the replaced one's permissions and, where
  // the host lets it, its owner and group. `oldKept` is set when the replaced
  // file now lies at `from`, to be removed (it is let go of faster so). Returns
  // 0 or the DOS error number.
  virtual int replace(std::string_view from, std::string_view to, bool& oldKept) = 0;
  // Removes the file at `hostPath` (a link itself, never what it leads to).
  // Returns 0 or the DOS error number. Any thread may call this.
  virtual int remove(std::string_view hostPath) = 0;
  // Makes the directory `hostPath` (its parent must exist); a directory that is
  // already there is fine. Returns 0 or the DOS error number.
  virtual int makeDirectory(std::string_view hostPath) = 0;
  // Writes what the host holds of the file or directory at `hostPath` through
  // to the disk. Returns 0 (also where the host cannot flush a directory) or
  // the DOS error number. Any thread may call this.
  virtual int flush(std::string_view hostPath) = 0;
  // A new scratch file in the host's place for temporary files; null when none
  // can be made there. Any thread may call this.
  virtual std::unique_ptr<ScratchFile> createScratch() = 0;
  // For messages. The absolute path that the host path `hostPath` names, as the
  // host resolves it from the current directory (no drive letter maps it);
  // nullopt on a host that cannot tell.
  virtual std::optional<std::string> absoluteHostPathOf(std::string_view /*hostPath*/) {
    return std::nullopt;
  }
};

// Opens the file that the DOS path `dosPath` names for reading, as
// FileSystem::openRead does: a drive without a mapping is kPathNotFound, a
// path that names a directory kAccessDenied (kPathNotFound when there is none).
std::unique_ptr<ReadableFile> openDosFile(FileSystem& fileSystem, std::string_view dosPath,
                                          ReadKind kind, int& error);

// The host directory that look-ups of names in `dosDirectory` search (a DOS
// directory part: ending in a separator, a bare drive "X:", or empty for the
// current directory), resolved as a look-up resolves it, its path ending in a
// separator. Nullopt when its drive is not mapped or no such directory exists.
std::optional<HostDirectory> hostDirectoryOf(FileSystem& fileSystem, std::string_view dosDirectory);

// For messages. The absolute host path that `dosPath` resolves to now;
// nullopt when its drive is not mapped, or on a host that cannot tell.
std::optional<std::string> hostPathOf(FileSystem& fileSystem, std::string_view dosPath);

enum class Termination { kNone, kTerminate, kHangup };

// Holds the host's stop signals (keyboard break, terminate, hang-up) off while it
// lives, on the thread that made it: one that arrives meanwhile waits, and takes
// effect (takeBreak, termination) once the hold ends.
class StopSignalHold {
 public:
  virtual ~StopSignalHold() = default;
};

// The screen console (standard error) and the standard output.
class Console {
 public:
  virtual ~Console() = default;
  virtual void write(std::string_view text) = 0;
  // CP437 text, as the console shows it.
  virtual void writeStandardOutput(std::string_view text) = 0;
  // Text that is UTF-8 already (an output's document), lines ended by "\n":
  // written with the host's line ends, and as its characters on a console that
  // takes characters rather than bytes. Returns 0, or the DOS error number of a
  // failed write (a full disk, a closed pipe).
  virtual int writeStandardOutputUtf8(std::string_view utf8) = 0;
  // True when the console is an interactive terminal that understands cursor moves.
  virtual bool isTerminal() const = 0;
  // True once after each keyboard break (Ctrl-C) that has not been taken yet.
  virtual bool takeBreak() = 0;
  // Whether the run has been asked to end (a termination request or a hang-up of
  // its terminal). Stays set once set.
  virtual Termination termination() = 0;
  // Holds the stop signals off until the hold goes (for steps that must not be
  // cut in two, such as files taking their names). Where the host cannot hold
  // them, a hold that does nothing.
  virtual std::unique_ptr<StopSignalHold> holdStopSignals() {
    return std::make_unique<StopSignalHold>();
  }

  // The warnings written so far: the program's own lines that say the run's
  // result may not be what the sysop wants (consoleWarn, run/interrupts.h),
  // written on the run's own thread as every console line is.
  std::size_t warnings() const { return warnings_; }
  void countWarning() { ++warnings_; }

  // From the moment a run is published on, a keyboard break or a termination
  // request no longer stops it (run/interrupts.h): it is taken after the run.
  void keepStopRequestsForLater() { stopRequestsKept_ = true; }
  bool stopRequestsKeptForLater() const { return stopRequestsKept_; }

 private:
  std::size_t warnings_ = 0;
  bool stopRequestsKept_ = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The local date and time now.
  virtual DateTime now() = 0;
  // How far the local time `local` is ahead of UTC, in minutes (negative west of
  // Greenwich), by the host's rules for that date.
  virtual int utcOffsetMinutes(const DateTime& local) = 0;
};

// The end of a line in the host's own text files: "\n" on POSIX, "\r\n" on Windows.
std::string_view hostLineEnd();

// The characters that separate the components of a host path, the one the host
// writes first: "/" on POSIX, "\\/" on Windows.
std::string_view hostSeparators();

// The number of CPUs this process may run on; at least 1.
unsigned usableCpuCount();

// Called first by every helper thread the program starts: leaves the host's
// stop signals (keyboard break, terminate, hang-up) to the main thread, which
// acts on them.
void prepareHelperThread();

class TaskPool;

// The host services of one run, built by main and passed by reference.
struct Platform {
  FileSystem& fileSystem;
  Console& console;
  Clock& clock;
  // The run's helper threads, for work handed off while the run goes on (see
  // taskpool.h for the rule its tasks keep). Without them, such work runs on the
  // thread that hands it in.
  TaskPool* helpers = nullptr;
};

}  // namespace dorantek
