// Every file a run writes, from its plan to its publication: the lists, every
// further output's files and the directories the run makes go through one
// Publication, and nothing else in the program names a temporary file, renames
// or removes a file the run publishes.
//
// The plan comes first. Each file is planned with the name messages give it
// (the DOS path of a list, the command line's FILE of an output), its host path
// (resolved here, once) and what a clash calls it. check() then compares the
// whole plan with the run's inputs and with itself before anything is created,
// and decides how each file is written:
//   - by rename: under a temporary name of the run's own beside the file (beside
//     a link's target), published at the end over the file there, whatever its
//     letter case, keeping its permissions;
//   - in place: a device, a FIFO, a file of several names, or a file whose
//     directory cannot take a new one is written over as it stands;
//   - to the standard output ("-"): held until the end, then written there.
// A writer asks for its file (open) and only puts bytes into it.
//
// commit() publishes a complete run: the standard output's document first, then
// every file published by rename is flushed to disk; then, with the stop
// signals held, a stop request that has come stops the run as before; from there
// (the commit point) the lists take their names, then the outputs, each
// directory is flushed, and only then are the stale files removed and the old
// versions let go of. A run that stops before leaves every file it publishes by
// rename as it was: the object removes every temporary file it made (a
// directory it made stays).
//
// The exact names of the run's temporary files are recorded before any is made,
// in a hidden file in the board's directory, flushed; a later run removes those
// a killed run left, whatever its options, and nothing else.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/stop.h"
#include "platform/platform.h"
#include "publish/outputfile.h"

namespace dorantek {

// The record of the run's temporary names, in the board's directory.
inline constexpr std::string_view kTemporariesRecord = ".dorantek-temporaries";

// A file the run writes, as the host identifies it before the run (as it is,
// or where it will be), and its name as the run makes it: what the health
// report calls the run's own.
struct OwnFile {
  HostIdentity identity;
  std::string name;
};

// A planned file or directory of a Publication.
using PlannedId = std::size_t;

// What a directory the run makes holds.
struct MadeDirectory {
  // Checked before every other output file, so that no output is a file where
  // the directory is to be.
  bool checkedFirst = false;
  // Names of the directory's own files (the site's pages); when set, no such
  // name may be a symbolic link: the run writes no file of its own through one.
  std::function<bool(std::string_view)> ownName{};
};

class Publication {
 public:
  // Removes what a killed run of this board left: the names of the previous
  // record in the current directory (only where each is still an ordinary
  // file), then the record.
  explicit Publication(Platform& platform);
  // Not committed: every file the run made by rename is removed, and every file
  // handed out is closed first; the files published stay published. Waits for
  // the old versions being let go of.
  ~Publication();
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;

  // Planning, before check().
  //
  // An input of the run, `dosPath`: no planned file may be it. `description`
  // says what it is: "the input Filearea.bbs".
  void planInput(std::string description, std::string_view dosPath);
  // A classic list at `dosPath`; the lists are published first, in the order
  // they are planned.
  PlannedId planList(const std::string& dosPath);
  // A file of a further output, `name` as the command line gives it: a host
  // path relative to the current directory, or "-" for the standard output;
  // with `named` kDosPath, a DOS path (an archive beside a list).
  // `description` is what a clash calls it: "the output page.html".
  PlannedId planFile(std::string name, std::string description,
                     FailedFile named = FailedFile::kHostPath);
  // A directory the run makes when it is missing (its parent must exist), `name`
  // a host path as the command line gives it. Made when its first file is
  // opened.
  PlannedId planDirectory(std::string name, std::string description, MadeDirectory made = {});
  // The file `name` of the directory `directory` (planned by planDirectory):
  // named as the directory's name and `name` joined, "the output DIR/NAME".
  PlannedId planIn(PlannedId directory, std::string_view name);

  // Stops the run, before anything is created, when a planned file is an input,
  // a list or another planned file (the console line "<file> is the same file
  // as <what>.", then error 5 at "create <file>"; character devices and the
  // standard output clash with nothing); when an output's file is a directory
  // or its directory a file (error 5, and a line that says so); when the
  // directory of an output does not exist and the run does not make it (error
  // 3); when a file of a directory with own names is a symbolic link (error 5).
  void check();
  // The lists and the outputs' files, for the health report, once checked.
  std::vector<OwnFile> ownFiles();
  // Once checked: records the names of the run's temporary files.
  void begin();

  // Writing, once begun. Each may be called on any thread.
  //
  // The file of `file`, created as check() decided: handed out again as it is
  // after a first time, made anew when it has been closed (the first version
  // goes). A failure stops the run (ioFailureStop, "create <name>").
  OutputFile& open(PlannedId file);
  // The file `name` of the directory `directory`: the one planned, or one of
  // its own made now (the site's further pages), named as planIn() names it.
  OutputFile& openIn(PlannedId directory, std::string_view name);
  // Whether the file of `file` takes writes at an offset (OutputFile::writeAt):
  // false for a device or a FIFO it is written to in place.
  bool takesWritesAt(PlannedId file) const;
  // Where the bytes written to the opened `file` can be read back now, a host
  // path: its temporary file, or the file itself when written in place; nullopt
  // when that is no ordinary file (a device, a FIFO, the standard output).
  std::optional<std::string> readBack(PlannedId file) const;
  // Removes the file `name` of `directory` once the run is published, after
  // every rename; not at all when the run stops before.
  void removeWhenPublished(PlannedId directory, std::string_view name);

  // Publishes the complete run, every file handed out closed (those still open
  // are closed here). A stop before the commit point leaves every file
  // published by rename as it was. A rename that fails stops the run with
  // "rename <name>"; the files renamed before it stay published and the rest
  // keep their old content, and the stop's closing lines say which. A stale
  // file that cannot be removed is a warning.
  void commit();

 private:
  enum class Way { kRename, kInPlace, kHeld };  // kHeld: for the standard output
  struct Entry;

  PlannedId add(Entry entry);
  Entry& entryOf(PlannedId id);
  const Entry& entryOf(PlannedId id) const;
  void checkClashes();
  void checkLinks(const Entry& directory, PlannedId id);
  void decide(Entry& entry);
  // open() with mutex_ held.
  OutputFile& openLocked(Entry& entry);
  void makeDirectoryOf(Entry& entry);
  std::string temporaryName();
  // Adds to `names` a good many names for files of `directory` made later,
  // which it keeps to hand out.
  void reserveNames(Entry& directory, std::vector<std::string>& names);
  void record(const std::vector<std::string>& names);
  void flushAll(const std::vector<std::string>& paths, bool stopOnFailure);
  [[noreturn]] void renameFailed(std::size_t failed, const std::vector<Entry*>& order, int error);
  void release(std::vector<std::string> paths);

  Platform& platform_;
  FileSystem& fileSystem_;
  std::string token_;  // of the temporary names, unique to the run
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;  // guarded by mutex_ once begun
  struct Input {
    std::string description;
    HostIdentity identity;
  };
  std::vector<Input> inputs_;
  std::size_t temporaries_ = 0;  // guarded by mutex_: names handed out
  std::size_t recorded_ = 0;     // guarded by mutex_: names recorded
  std::unique_ptr<WritableFile> record_;
  bool begun_ = false;
  bool committed_ = false;             // the commit point has been passed
  std::vector<std::string> removals_;  // guarded by mutex_
  std::vector<std::future<void>> releases_;
};

// `directory` and `name` joined by "/" (the host's separator on every host dorantek
// runs on), or `name` alone when `directory` is empty.
std::string joinHostPath(std::string_view directory, std::string_view name);

}  // namespace dorantek
