// The host layer: the only services dorantek takes from the operating system.
//
// Every path handed to these interfaces is a DOS path ("C:\FILES\GAME.ZIP",
// "Dorantek.cfg"): the implementation resolves it on the host, matching each
// component without regard to letter case and mapping drive letters. Failures come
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

// Copies `source` from its position to its end onto the end of what was written
// to `to`: inside the host where it can (without bringing the bytes into the
// program), otherwise through a buffer. Returns 0, or the DOS error number of
// the failure with `readFailed` telling whether reading `source` failed rather
// than writing `to`.
int copyToEnd(ReadableFile& source, WritableFile& to, bool& readFailed);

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

// A new version of a file, written under a temporary name beside the file it
// replaces: published, it takes that file's name in one step (readers see the old
// file or the new one, never a part); dropped unpublished, the temporary file is
// removed and the old file stays as it was.
class PendingReplacement {
 public:
  virtual ~PendingReplacement() = default;
  // Gives the new file its name. Call only once the file has been closed, which
  // flushed it to the disk. Returns a DOS error number, or kNoError.
  virtual int publish() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens `dosPath` for reading. On failure returns null with `error` set:
  // kAccessDenied for a directory or a record file that is no ordinary file,
  // kDeviceNotText for a text file that is a device.
  virtual std::unique_ptr<ReadableFile> openRead(std::string_view dosPath, ReadKind kind,
                                                 int& error) = 0;
  // The process's standard input; the same object on every call.
  virtual ReadableFile& standardInput() = 0;
  // Creates `dosPath`, or truncates it if it exists. On failure returns null with
  // `error` set.
  virtual std::unique_ptr<WritableFile> create(std::string_view dosPath, int& error) = 0;
  // Creates a new version of `dosPath` that replaces the file there only when
  // `pending` is published. Files that cannot be replaced so are written in place,
  // as create() writes them, and `pending` stays null: devices and FIFOs, a file
  // with several names (hard links), a file whose directory cannot take a new one.
  // A symbolic link is replaced at its target. Errors as create()'s.
  virtual std::unique_ptr<WritableFile> createReplacing(
      std::string_view dosPath, std::unique_ptr<PendingReplacement>& pending, int& error) {
    pending.reset();
    return create(dosPath, error);
  }
  // Creates `dosPath` as a new file of this run's own, never through a link:
  // whatever a stopped run left under that name is removed first, and the file
  // is created exclusively. Errors as create()'s.
  virtual std::unique_ptr<WritableFile> createFresh(std::string_view dosPath, int& error) {
    if (const auto path = hostPathOf(dosPath)) removeHost(*path);
    return create(dosPath, error);
  }
  // Names of the ordinary, non-hidden files that `dosPattern` matches (wildcards in
  // the last component), in byte order. Returns nullopt when the search fails.
  virtual std::optional<std::vector<std::string>> listFiles(std::string_view dosPattern) = 0;
  // A finder for a new area section, whose directory index lives as long as the
  // finder and its peers. Any thread may call this; the file system serves
  // finders on several threads at once.
  virtual std::unique_ptr<FileFinder> newFinder() = 0;
  // The host file `dosPath` names, or nullopt when it names none (an unmapped
  // drive, a missing directory, a directory itself).
  virtual std::optional<HostIdentity> identify(std::string_view dosPath) = 0;
  // Takes an exclusive advisory lock on the ordinary file `dosPath` without
  // waiting. Returns the lock; or null with `busy` set when another process holds
  // one; or null with `busy` clear when there is nothing to lock (no such file,
  // not an ordinary file, no locks on that file system).
  virtual std::unique_ptr<FileLock> lockExclusive(std::string_view dosPath, bool& busy) = 0;

  // Renames `dosFrom` to `dosTo`, replacing `dosTo` at once. Returns 0 or the DOS
  // error number.
  virtual int rename(std::string_view dosFrom, std::string_view dosTo) = 0;

  // Inventories of what lies on disk, for reports. They may be called while
  // finders are in use; a directory a finder has read and that has not changed
  // since may be listed from what the finder read.
  //
  // The host directory that look-ups of names in `dosDirectory` search (a DOS
  // directory part: ending in a separator, a bare drive "X:", or empty for the
  // current directory), resolved as a look-up resolves it. Nullopt when its drive
  // is not mapped or no such directory exists.
  virtual std::optional<HostDirectory> hostDirectoryOf(std::string_view dosDirectory) = 0;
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

  // Host paths: the outputs named on the command line are paths in the host's own
  // spelling, relative to the current directory unless absolute; no DOS rules
  // apply to them.
  //
  // Creates or truncates the file at `hostPath`. On failure returns null with
  // `error` set.
  virtual std::unique_ptr<WritableFile> createHost(std::string_view hostPath, int& error) = 0;
  // createFresh() for a host path.
  virtual std::unique_ptr<WritableFile> createHostFresh(std::string_view hostPath, int& error) {
    removeHost(hostPath);
    return createHost(hostPath, error);
  }
  // Renames host file `from` to `to`, replacing `to` at once. Returns 0 or the
  // DOS error number.
  virtual int renameHost(std::string_view from, std::string_view to) = 0;
  // Opens the file at `hostPath` for reading. On failure returns null with
  // `error` set.
  virtual std::unique_ptr<ReadableFile> openReadHost(std::string_view hostPath, int& error) = 0;
  // The host file `hostPath` names, as identify() tells it for a DOS path, or
  // nullopt when it names none (a path that cannot be followed). A name not
  // there that matches an existing entry of its directory without regard to
  // case, as the board's look-ups match names, is that entry. An existing
  // directory has an identity with `isDirectory` set.
  virtual std::optional<HostIdentity> identifyHost(std::string_view hostPath) = 0;
  // Removes the file at `hostPath`. Returns 0 or the DOS error number.
  virtual int removeHost(std::string_view hostPath) = 0;
  // Makes the directory `hostPath` (its parent must exist); a directory that is
  // already there is fine. Returns 0 or the DOS error number.
  virtual int makeHostDirectory(std::string_view hostPath) = 0;

  // A new scratch file in the host's place for temporary files; null when none
  // can be made there. Any thread may call this.
  virtual std::unique_ptr<ScratchFile> createScratch() = 0;

  // For messages. The absolute host path that `dosPath` resolves to now (a name
  // that matches nothing keeps its spelling); nullopt when its drive is not
  // mapped, or on a host that cannot tell.
  virtual std::optional<std::string> hostPathOf(std::string_view /*dosPath*/) {
    return std::nullopt;
  }
  // For messages. The absolute path that the host path `hostPath` names, as the
  // host resolves it from the current directory (no drive letter maps it),
  // spelled as hostPathOf spells its paths; nullopt on a host that cannot tell.
  virtual std::optional<std::string> absoluteHostPathOf(std::string_view /*hostPath*/) {
    return std::nullopt;
  }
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
};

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

 private:
  std::size_t warnings_ = 0;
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
