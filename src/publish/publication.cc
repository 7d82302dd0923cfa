#include "publish/publication.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <utility>

#include "core/textutil.h"
#include "platform/dospath.h"
#include "platform/taskpool.h"
#include "publish/record.h"
#include "run/interrupts.h"

namespace dorantek {

namespace {

// A file in memory: what an output for the standard output holds until the
// run is published.
class HeldFile final : public WritableFile {
 public:
  explicit HeldFile(std::shared_ptr<std::string> bytes) : bytes_(std::move(bytes)) {}
  int write(const char* data, std::size_t size) override {
    bytes_->append(data, size);
    return kNoError;
  }
  bool writeAt(std::uint64_t offset, const char* data, std::size_t size, int& error) override {
    error = kNoError;
    if (offset > bytes_->size() || size > bytes_->size() - offset) return false;
    bytes_->replace(static_cast<std::size_t>(offset), size, data, size);
    return true;
  }
  std::optional<DosStamp> lastWriteStamp() override { return std::nullopt; }
  int close() override { return kNoError; }

 private:
  std::shared_ptr<std::string> bytes_;
};

// The directory part of a host path ("" for a name alone), as "/" joins it.
std::string directoryOf(std::string_view path) {
  const std::size_t slash = path.find_last_of(hostSeparators());
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// The directory part of an identity of a file not there yet whose directory is
// missing too ("u8" of "u8/all.txt"), or nothing when its directory exists.
std::string_view missingDirectoryOf(const HostIdentity& identity) {
  const std::size_t slash = identity.newName.rfind('/');
  if (slash == std::string::npos) return {};
  return std::string_view(identity.newName).substr(0, slash);
}

// The last component of `path`, cut at any of `separators`.
std::string lastNameOf(std::string_view path, std::string_view separators) {
  const std::size_t at = path.find_last_of(separators);
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// Sixteen hexadecimal digits that no other run of the board will use.
std::string newToken() {
  std::random_device random;
  std::uint64_t value = (std::uint64_t{random()} << 32) ^ random();
  value ^= static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  std::string token;
  for (int shift = 60; shift >= 0; shift -= 4)
    token.push_back("0123456789abcdef"[(value >> shift) & 15]);
  return token;
}

}  // namespace

struct Publication::Entry {
  // The plan.
  std::string name;  // as messages name it
  FailedFile named = FailedFile::kHostPath;
  std::string description;  // as a clash names it
  std::string hostPath;
  bool list = false;
  bool dos = false;  // planned by a DOS path
  bool driveMapped = true;
  bool namesDirectory = false;
  bool directory = false;       // a directory the run makes
  MadeDirectory made;           // what the directory holds
  std::optional<PlannedId> in;  // the made directory it lies in
  std::string leaf;             // its name there
  // Checked.
  std::optional<HostIdentity> identity;
  Way way = Way::kRename;
  bool ordinary = true;   // what it is written into is an ordinary file (or memory)
  std::string target;     // where it is published
  std::string temporary;  // by rename: its temporary file
  // Written.
  std::unique_ptr<OutputFile> file;
  std::shared_ptr<std::string> held;  // the standard output's document
  bool opened = false;
  bool madeNow = false;  // a directory this run made
  bool ready = false;    // a directory that is there
  bool renamed = false;
  bool oldKept = false;                 // the file it replaced lies at its temporary name
  std::vector<std::string> spareNames;  // a directory's: recorded, not handed out

  // The identity a clash is looked for with: for a DOS path, only a file in a
  // directory that exists, as the board's own files are known.
  std::optional<HostIdentity> clashIdentity() const {
    if (!dos || !identity) return identity;
    if (identity->isDirectory || !missingDirectoryOf(*identity).empty()) return std::nullopt;
    return identity;
  }
};

Publication::Publication(Platform& platform)
    : platform_(platform), fileSystem_(platform.fileSystem), token_(newToken()) {
  removeRecordedLeftovers(fileSystem_, kTemporariesRecord);
}

Publication::~Publication() {
  for (std::future<void>& release : releases_) release.wait();
  std::vector<std::string> made;
  for (const std::unique_ptr<Entry>& entry : entries_) {
    // Closed first: some hosts cannot remove a file that is open.
    entry->file.reset();
    if (entry->opened && entry->way == Way::kRename && (!entry->renamed || entry->oldKept)) {
      made.push_back(entry->temporary);
    }
  }
  for (const std::string& path : made) fileSystem_.remove(path);
  if (record_) {
    record_->close();
    record_.reset();
    fileSystem_.remove(kTemporariesRecord);
  }
}

PlannedId Publication::add(Entry entry) {
  entries_.push_back(std::make_unique<Entry>(std::move(entry)));
  return entries_.size() - 1;
}

Publication::Entry& Publication::entryOf(PlannedId id) { return *entries_.at(id); }
const Publication::Entry& Publication::entryOf(PlannedId id) const { return *entries_.at(id); }

void Publication::planInput(std::string description, std::string_view dosPath) {
  const ResolvedPath resolved = fileSystem_.resolve(dosPath);
  if (!resolved.driveMapped || resolved.namesDirectory) return;
  Entry input;
  input.dos = true;
  input.identity = fileSystem_.identify(resolved.hostPath);
  if (const auto identity = input.clashIdentity()) {
    inputs_.push_back({std::move(description), *identity});
  }
}

PlannedId Publication::planList(const std::string& dosPath) {
  Entry entry;
  entry.name = dosPath;
  entry.named = FailedFile::kDosPath;
  entry.description = "the list " + dosPath;
  entry.list = true;
  entry.dos = true;
  const ResolvedPath resolved = fileSystem_.resolve(dosPath);
  entry.hostPath = resolved.hostPath;
  entry.driveMapped = resolved.driveMapped;
  entry.namesDirectory = resolved.namesDirectory;
  return add(std::move(entry));
}

PlannedId Publication::planFile(std::string name, std::string description, FailedFile named) {
  Entry entry;
  entry.named = named;
  entry.description = std::move(description);
  if (named == FailedFile::kDosPath) {
    const ResolvedPath resolved = fileSystem_.resolve(name);
    entry.dos = true;
    entry.hostPath = resolved.hostPath;
    entry.driveMapped = resolved.driveMapped;
    entry.namesDirectory = resolved.namesDirectory;
  } else {
    entry.hostPath = name;
  }
  entry.name = std::move(name);
  return add(std::move(entry));
}

PlannedId Publication::planDirectory(std::string name, std::string description,
                                     MadeDirectory made) {
  Entry entry;
  entry.hostPath = name;
  entry.name = std::move(name);
  entry.description = std::move(description);
  entry.directory = true;
  entry.made = std::move(made);
  return add(std::move(entry));
}

PlannedId Publication::planIn(PlannedId directory, std::string_view name) {
  const Entry& made = entryOf(directory);
  Entry entry;
  entry.name = joinHostPath(made.name, name);
  entry.description = "the output " + entry.name;
  entry.hostPath = joinHostPath(made.hostPath, name);
  entry.in = directory;
  entry.leaf = std::string(name);
  return add(std::move(entry));
}

void Publication::check() {
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (!entry->dos || entry->driveMapped) {
      if (entry->name != "-" || entry->dos) {
        entry->identity = fileSystem_.identify(entry->hostPath);
      }
    }
  }
  checkClashes();
  for (PlannedId id = 0; id < entries_.size(); ++id) {
    const Entry& directory = *entries_[id];
    if (directory.directory && directory.made.ownName) checkLinks(directory, id);
  }
  for (const std::unique_ptr<Entry>& entry : entries_) decide(*entry);
}

void Publication::checkClashes() {
  struct Known {
    std::string description;
    HostIdentity identity;
  };
  std::vector<Known> known;
  for (const Input& input : inputs_) known.push_back({input.description, input.identity});
  const auto refuse = [&](const std::optional<HostIdentity>& identity, const Entry& entry) {
    // Writing to a character device (/dev/null) destroys nothing, however many
    // outputs go there.
    if (!identity || identity->isCharacterDevice) return;
    for (const Known& other : known) {
      if (other.identity == *identity) {
        platform_.console.write(entry.name + " is the same file as " + other.description + ".\n");
        ioFailureStop(entry.named, kAccessDenied, "create " + entry.name,
                      "It is the same file as " + other.description);
      }
    }
  };
  std::vector<const Entry*> outputs;
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (entry->list) {
      const auto identity = entry->clashIdentity();
      refuse(identity, *entry);
      if (identity) known.push_back({entry->description, *identity});
    } else if (entry->directory && entry->made.checkedFirst) {
      outputs.push_back(entry.get());
    }
  }
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (!entry->list && !(entry->directory && entry->made.checkedFirst)) {
      outputs.push_back(entry.get());
    }
  }
  for (const Entry* entry : outputs) {
    if (entry->name == "-" && !entry->dos) continue;
    const auto identity = entry->clashIdentity();
    refuse(identity, *entry);
    if (identity && identity->isDirectory != entry->directory && identity->newName.empty() &&
        !identity->isCharacterDevice) {
      platform_.console.write(entry->name + (entry->directory ? " is a file, not a directory.\n"
                                                              : " is a directory.\n"));
      ioFailureStop(entry->named, kAccessDenied, "create " + entry->name);
    }
    if (identity) known.push_back({entry->description, *identity});
  }
  // An output's directory must exist, but for the files of a directory the
  // run makes in one that exists.
  for (const Entry* entry : outputs) {
    const auto identity = entry->clashIdentity();
    if (!identity) continue;
    const std::string_view missing = missingDirectoryOf(*identity);
    if (missing.empty()) continue;
    if (entry->in) {
      const auto& made = entryOf(*entry->in).identity;
      if (made && made->newName == missing && made->device == identity->device &&
          made->number == identity->number) {
        continue;
      }
    }
    ioFailureStop(entry->named, kPathNotFound, "create " + entry->name);
  }
}

void Publication::checkLinks(const Entry& directory, PlannedId id) {
  const auto refuseLink = [](const std::string& name) {
    ioFailureStop(FailedFile::kHostPath, kAccessDenied, "create " + name,
                  "It is a symbolic link, and the site writes no file through one");
  };
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (entry->in == id && entry->identity && entry->identity->isLink) refuseLink(entry->name);
  }
  // Its own names of a run before, or planted there: any file of the site's
  // kind that is a link.
  const auto& identity = directory.identity;
  if (!identity || !identity->isDirectory) return;
  const HostDirectory listed{joinHostPath(directory.hostPath, ""),
                             FileIdentity{identity->device, identity->number}};
  const auto files = fileSystem_.listHostDirectory(listed);
  if (!files) return;
  for (const ListedFile& file : *files) {
    if (!directory.made.ownName(file.name)) continue;
    const auto at = fileSystem_.identify(joinHostPath(directory.hostPath, file.name));
    if (at && at->isLink) refuseLink(joinHostPath(directory.name, file.name));
  }
}

void Publication::decide(Entry& entry) {
  if (entry.directory) return;
  if (entry.name == "-" && !entry.dos) {
    entry.way = Way::kHeld;
    return;
  }
  const auto& identity = entry.identity;
  entry.target = identity && !identity->path.empty() ? identity->path : entry.hostPath;
  entry.way = Way::kRename;
  entry.ordinary = true;
  if (!identity || !identity->newName.empty()) return;
  // Devices and FIFOs, and the directory a list's name may name, are written
  // as they are; a file of several names in place, so that its other names
  // see it.
  if (!identity->isRegular) {
    entry.way = Way::kInPlace;
    entry.ordinary = false;
  } else if (identity->links > 1) {
    entry.way = Way::kInPlace;
  }
}

std::vector<OwnFile> Publication::ownFiles() {
  std::vector<OwnFile> own;
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (entry->directory || (entry->name == "-" && !entry->dos)) continue;
    const auto identity = entry->clashIdentity();
    if (!identity) continue;
    if (!entry->list) {
      own.push_back({*identity, lastNameOf(entry->name, entry->dos ? "/\\:" : "/\\")});
      continue;
    }
    // A list is written anew under its name, which its directory holds
    // throughout: known by the two, whatever file the name stands for.
    OwnFile file{*identity, lastNameOf(entry->name, "/\\:")};
    const std::string folder = directoryOf(entry->hostPath);
    if (identity->newName.empty()) {
      const auto directory = fileSystem_.identify(folder.empty() ? "." : folder);
      if (directory && directory->isDirectory) {
        file.name = lastNameOf(entry->hostPath, "/\\");
        file.identity = HostIdentity{directory->device, directory->number, foldCase(file.name)};
      }
    }
    own.push_back(std::move(file));
  }
  return own;
}

std::string Publication::temporaryName() {
  return ".dorantek-" + token_ + "-" + std::to_string(++temporaries_);
}

void Publication::begin() {
  begun_ = true;
  record_ = createRecord(fileSystem_, kTemporariesRecord);
  std::vector<std::string> names;
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (entry->directory && entry->made.ownName) {
      // The names of the directory's files made later (the site's further
      // pages), recorded now with the rest: each record is flushed to disk.
      reserveNames(*entry, names);
      continue;
    }
    if (entry->directory || entry->way != Way::kRename) continue;
    entry->temporary = joinHostPath(directoryOf(entry->target), temporaryName());
    names.push_back(entry->temporary);
  }
  record(names);
}

void Publication::reserveNames(Entry& directory, std::vector<std::string>& names) {
  // As many as the site of a board of 400,000 files makes, at once.
  constexpr std::size_t kReserved = 1024;
  for (std::size_t i = 0; i < kReserved; ++i) {
    names.push_back(joinHostPath(directory.hostPath, temporaryName()));
  }
  directory.spareNames.assign(names.rbegin(), names.rbegin() + kReserved);
}

void Publication::record(const std::vector<std::string>& names) {
  recorded_ += names.size();
  if (record_ && !names.empty()) appendToRecord(fileSystem_, *record_, kTemporariesRecord, names);
}

OutputFile& Publication::open(PlannedId file) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return openLocked(entryOf(file));
}

OutputFile& Publication::openIn(PlannedId directory, std::string_view name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (entry->in == directory && entry->leaf == name) return openLocked(*entry);
  }
  // One of its own, made now: checked as the planned ones were.
  Entry& made = entryOf(directory);
  Entry entry;
  entry.name = joinHostPath(made.name, name);
  entry.description = "the output " + entry.name;
  entry.hostPath = joinHostPath(made.hostPath, name);
  entry.in = directory;
  entry.leaf = std::string(name);
  entry.identity = fileSystem_.identify(entry.hostPath);
  if (made.made.ownName && entry.identity && entry.identity->isLink) {
    ioFailureStop(FailedFile::kHostPath, kAccessDenied, "create " + entry.name,
                  "It is a symbolic link, and the site writes no file through one");
  }
  decide(entry);
  if (made.spareNames.empty()) {
    std::vector<std::string> names;
    reserveNames(made, names);
    record(names);
  }
  entry.temporary = std::move(made.spareNames.back());
  made.spareNames.pop_back();
  entries_.push_back(std::make_unique<Entry>(std::move(entry)));
  return openLocked(*entries_.back());
}

void Publication::makeDirectoryOf(Entry& directory) {
  if (directory.ready) return;
  if (const int error = fileSystem_.makeDirectory(directory.hostPath); error != kNoError) {
    ioFailureStop(FailedFile::kHostPath, error, "create " + directory.name);
  }
  directory.madeNow = !directory.identity || !directory.identity->newName.empty();
  directory.ready = true;
}

OutputFile& Publication::openLocked(Entry& entry) {
  if (entry.file) {
    if (!entry.file->closed()) return *entry.file;
    // Made anew: the first version goes.
    entry.file.reset();
    if (entry.way == Way::kRename) fileSystem_.remove(entry.temporary);
  }
  entry.opened = true;
  if (entry.way == Way::kHeld) {
    entry.held = std::make_shared<std::string>();
    entry.file = std::make_unique<OutputFile>(std::make_unique<HeldFile>(entry.held), entry.name,
                                              FailedFile::kStandardOutputStream);
    return *entry.file;
  }
  const auto stop = [&entry](int error) {
    ioFailureStop(entry.named, error, "create " + entry.name);
  };
  if (entry.dos && !entry.driveMapped) stop(kPathNotFound);
  if (entry.dos && entry.namesDirectory) {
    const auto there = fileSystem_.identify(entry.hostPath);
    stop(there && there->isDirectory ? kAccessDenied : kPathNotFound);
  }
  if (entry.in) makeDirectoryOf(entryOf(*entry.in));
  const auto& identity = entry.identity;
  const bool existing = identity && identity->newName.empty() && identity->isRegular;
  // A list the process may not write is refused, as writing it in place is.
  if (entry.list && existing && !identity->writable) stop(kAccessDenied);
  int error = kNoError;
  std::unique_ptr<WritableFile> file;
  if (entry.way == Way::kRename) {
    file = fileSystem_.create(entry.temporary, Creation::kNew, error,
                              entry.list ? std::string_view(entry.target) : std::string_view());
    // A directory that cannot take a new file: the file itself may still be
    // writable, and is written in place.
    if (!file && existing && error == kAccessDenied) {
      entry.way = Way::kInPlace;
    } else if (!file) {
      stop(error);
    }
  }
  if (entry.way == Way::kInPlace) {
    file = fileSystem_.create(entry.hostPath, Creation::kInPlace, error);
    if (!file) stop(error);
  }
  entry.file = std::make_unique<OutputFile>(std::move(file), entry.name, entry.named);
  return *entry.file;
}

bool Publication::takesWritesAt(PlannedId file) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const Entry& entry = entryOf(file);
  return entry.way != Way::kInPlace || entry.ordinary;
}

std::optional<std::string> Publication::readBack(PlannedId file) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const Entry& entry = entryOf(file);
  if (!entry.opened || !entry.ordinary) return std::nullopt;
  switch (entry.way) {
    case Way::kRename:
      return entry.temporary;
    case Way::kInPlace:
      return entry.hostPath;
    case Way::kHeld:
      break;
  }
  return std::nullopt;
}

void Publication::removeWhenPublished(PlannedId directory, std::string_view name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  removals_.push_back(joinHostPath(entryOf(directory).hostPath, name));
}

void Publication::flushAll(const std::vector<std::string>& paths, bool stopOnFailure) {
  // A few tasks on the helper threads, each flushing every so many files: a
  // task per file costs more to hand out than a small file takes to flush.
  TaskPool* helpers = platform_.helpers;
  const std::size_t tasks =
      helpers == nullptr || helpers->threads() == 0
          ? 1
          : std::min<std::size_t>(std::size_t{helpers->threads()} * 2, paths.size());
  std::vector<int> errors(paths.size(), kNoError);
  std::vector<std::future<void>> flushes;
  flushes.reserve(tasks);
  for (std::size_t task = 0; task < tasks; ++task) {
    flushes.push_back(runOn(helpers, [this, &paths, &errors, task, tasks] {
      for (std::size_t i = task; i < paths.size(); i += tasks)
        errors[i] = fileSystem_.flush(paths[i]);
    }));
  }
  // Every task has ended before any result is taken: they use this frame.
  for (std::future<void>& flush : flushes) flush.wait();
  for (std::future<void>& flush : flushes) flush.get();
  const auto failed =
      std::find_if(errors.begin(), errors.end(), [](int error) { return error != kNoError; });
  if (failed == errors.end() || !stopOnFailure) return;
  const std::string& path = paths[static_cast<std::size_t>(failed - errors.begin())];
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (entry->temporary == path) ioFailureStop(entry->named, *failed, "close " + entry->name);
  }
  ioFailureStop(FailedFile::kHostPath, *failed, "close " + path);
}

void Publication::commit() {
  std::vector<Entry*> order;
  std::vector<Entry*> outputs;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::unique_ptr<Entry>& entry : entries_) {
      if (entry->file) entry->file->close();
    }
    // Files written in place come first: the standard output's document.
    for (const std::unique_ptr<Entry>& entry : entries_) {
      if (!entry->opened || entry->way != Way::kHeld) continue;
      const int error = platform_.console.writeStandardOutputUtf8(*entry->held);
      entry->held.reset();
      if (error != kNoError) {
        ioFailureStop(FailedFile::kStandardOutputStream, error, "write " + entry->name);
      }
    }
    for (const std::unique_ptr<Entry>& entry : entries_) {
      if (!entry->opened || entry->way != Way::kRename) continue;
      (entry->list ? order : outputs).push_back(entry.get());
    }
  }
  // The outputs end on threads of their own: their order is their names'.
  std::stable_sort(outputs.begin(), outputs.end(),
                   [](const Entry* a, const Entry* b) { return a->target < b->target; });
  order.insert(order.end(), outputs.begin(), outputs.end());

  std::vector<std::string> temporaries;
  for (const Entry* entry : order) temporaries.push_back(entry->temporary);
  flushAll(temporaries, true);

  // Not cut short by a stop signal: one that comes from here on is taken after
  // the run. One that came before stops it as before, nothing published.
  const auto hold = platform_.console.holdStopSignals();
  checkStopRequest(platform_.console);
  committed_ = true;
  platform_.console.keepStopRequestsForLater();

  std::set<std::string> directories;
  for (std::size_t i = 0; i < order.size(); ++i) {
    Entry& entry = *order[i];
    bool oldKept = false;
    const int error = fileSystem_.replace(entry.temporary, entry.target, oldKept);
    if (error != kNoError) renameFailed(i, order, error);
    entry.renamed = true;
    entry.oldKept = oldKept;
    const std::string folder = directoryOf(entry.target);
    directories.insert(folder.empty() ? "." : folder);
  }
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (!entry->madeNow) continue;
    const std::string parent = directoryOf(entry->hostPath);
    directories.insert(parent.empty() ? "." : parent);
  }
  flushAll(std::vector<std::string>(directories.begin(), directories.end()), false);

  // Removals come last: the stale files, then the old versions, let go of on
  // the helper threads.
  std::sort(removals_.begin(), removals_.end());
  for (const std::string& path : removals_) {
    const int error = fileSystem_.remove(path);
    if (error != kNoError && error != kFileNotFound) {
      std::string reason = lastHostErrorText(error);
      if (reason.empty()) reason = dosErrorWords(error);
      while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
      consoleWarn(platform_.console,
                  "cannot remove " + path + ", left from a run before: " + reason + ".");
    }
  }
  std::vector<std::string> old;
  for (Entry* entry : order) {
    if (!entry->oldKept) continue;
    old.push_back(entry->temporary);
    entry->oldKept = false;
  }
  release(std::move(old));
}

void Publication::renameFailed(std::size_t failed, const std::vector<Entry*>& order, int error) {
  // Which files were published and which kept theirs, a made directory's
  // files counted together.
  const auto names = [this](const std::vector<Entry*>& files) {
    std::vector<std::string> out;
    std::map<PlannedId, std::size_t> counts;
    for (const Entry* entry : files) {
      if (entry->in) {
        ++counts[*entry->in];
      } else {
        out.push_back(entry->name);
      }
    }
    for (const auto& [directory, count] : counts) {
      out.push_back(count == 1 ? "1 file in " + entryOf(directory).name
                               : std::to_string(count) + " files in " + entryOf(directory).name);
    }
    if (out.empty()) return std::string("none");
    std::string text;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i != 0) text += i + 1 == out.size() ? " and " : ", ";
      text += out[i];
    }
    return text;
  };
  const std::vector<Entry*> published(order.begin(),
                                      order.begin() + static_cast<std::ptrdiff_t>(failed));
  const std::vector<Entry*> kept(order.begin() + static_cast<std::ptrdiff_t>(failed), order.end());
  const Entry& entry = *order[failed];
  try {
    ioFailureStop(entry.named, error, "rename " + entry.name);
  } catch (Stop& stop) {
    stop.after = "dorantek: published before the failure: " + names(published) + ".\n" +
                 "dorantek: kept as they were: " + names(kept) + ".\n";
    throw;
  }
}

void Publication::release(std::vector<std::string> paths) {
  if (paths.empty()) return;
  TaskPool* helpers = platform_.helpers;
  const std::size_t groups = helpers == nullptr || helpers->threads() == 0
                                 ? 1
                                 : std::min<std::size_t>(helpers->threads(), paths.size());
  std::vector<std::vector<std::string>> batches(groups);
  for (std::size_t i = 0; i < paths.size(); ++i) batches[i % groups].push_back(std::move(paths[i]));
  for (std::vector<std::string>& batch : batches) {
    releases_.push_back(runOn(helpers, [this, batch = std::move(batch)] {
      for (const std::string& path : batch) fileSystem_.remove(path);
    }));
  }
}

std::string joinHostPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace dorantek
