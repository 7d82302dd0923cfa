/*
 * Compares what the records of each area name with what the host directories hold, as the run
 * streams by. The look-ups of an area gather in uses_, one per directory; when the area ends,
 * helpers match them against the disk, and the calling thread takes the results from pending_ in
 * order and updates each directory's unlisted files. Names that differ only in letter case go to
 * kept_ through a second queue, in batches. Each area's entries must come between its areaBegins
 * and areaEnds, and streamEnds completes the findings.
 */
#include "outputs/health/audit.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/cp437.h"
#include "core/textutil.h"
#include "platform/dospath.h"

namespace dorantek::health {

namespace {

// Compares byte by byte, so names of different lengths are never the same.
bool sameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

}  // namespace

// findings_ is declared before kept_, so its areaNames is already built when it is passed on here;
// keep that order.
Audit::Audit(FileSystem& fileSystem, TaskPool* helpers)
    : fileSystem_(fileSystem),
      helpers_(helpers),
      kept_(std::make_shared<KeptFindings>(fileSystem, findings_.areaNames)) {
  fileSystem_.keepReadsForInventories();
}

Audit::~Audit() {
  // The tasks handed on read and fill in what the audit holds; the run may
  // end (stopped) with some still out.
  for (const Formatting& formatting : formatting_) {
    // Unlike get, wait does not rethrow what a task threw, which must not leave a destructor. A
    // future without a task is not valid and is passed over, such as those of an area cut short
    // before its end.
    if (formatting.done.valid()) formatting.done.wait();
  }
  for (const auto& use : uses_) {
    if (use->matched.valid()) use->matched.wait();
  }
  for (const auto& use : pending_) {
    if (use->matched.valid()) use->matched.wait();
  }
  if (findings_.sameFilesFound.valid()) findings_.sameFilesFound.wait();
}

// Must come before areaLeftOut, which compares each area's level with configuredLevel.
void Audit::runBegins(const RunStart& start) {
  findings_.compiled = start.today;
  if (start.config != nullptr) findings_.configuredLevel = start.config->securityLevel;
}

// The first reason that applies wins: with a configured level of 50, an area of level 100 that
// also has a withhold text is reported as kAboveLevel with level 100.
void Audit::areaLeftOut(int number, const AreaRecord& record) {
  LeftOutArea out;
  out.area = number;
  out.name = record.areaName;
  if (record.securityLevel > findings_.configuredLevel) {
    out.reason = LeftOutReason::kAboveLevel;
    out.level = record.securityLevel;
  } else if (!record.withholdText.empty()) {
    out.reason = LeftOutReason::kWithheld;
    out.withholdText = record.withholdText;
  } else if (record.nameSecondByte == 0) {
    out.reason = LeftOutReason::kShortName;
  } else {
    out.reason = LeftOutReason::kUnnamed;
  }
  findings_.areaNames[number] = record.areaName;
  findings_.leftOut.push_back(std::move(out));
}

// Looks in three places, cheapest first: the last spelling asked for, the spellings met in this
// area, then the host. Returns null when the host has no such directory; that answer is kept in
// dosDirectories_ too, until areaEnds clears it.
Audit::Directory* Audit::directoryOf(std::string_view dosDirectory) {
  if (lastDirectory_ != nullptr && lastDosDirectory_ == dosDirectory) return lastDirectory_;
  lastDosDirectory_.assign(dosDirectory);
  auto known = dosDirectories_.find(lastDosDirectory_);
  if (known == dosDirectories_.end()) {
    Directory* directory = nullptr;
    if (auto host = hostDirectoryOf(fileSystem_, dosDirectory)) {
      // Keyed by the host's identity, so two DOS spellings that lead to one directory share one
      // Directory, with the path by which it was first found.
      auto& slot = directories_[host->identity];
      if (!slot) {
        slot = std::make_unique<Directory>();
        slot->host = std::move(*host);
        // The index is the place the next line gives it in directoryOrder_: 0 for the first
        // directory met. Notes and lost files carry this number instead of a path.
        slot->index = static_cast<std::uint32_t>(directoryOrder_.size());
        directoryOrder_.push_back(slot.get());
      }
      directory = slot.get();
    }
    known = dosDirectories_.emplace(lastDosDirectory_, directory).first;
  }
  lastDirectory_ = known->second;
  // A directory that does not exist is asked again at the next record; keep the
  // short cut for directories found.
  if (lastDirectory_ == nullptr) lastDosDirectory_.clear();
  return known->second;
}

Audit::DirectoryUse& Audit::useOf(Directory& directory) {
  // An area searches one directory, or a few when names carry paths.
  for (auto& use : uses_) {
    if (use->directory == &directory) return *use;
  }
  // Held by pointer so that the returned reference, and later the helper's pointer, stay good
  // while uses_ grows or hands it on.
  auto use = std::make_unique<DirectoryUse>();
  use->directory = &directory;
  use->finds.area = area_;
  uses_.push_back(std::move(use));
  return *uses_.back();
}

void Audit::areaBegins(const AreaInfo& area) {
  area_ = area.number;
  areaPath_ = area.record.areaPath;
  findings_.areaNames[area.number] = area.record.areaName;
  ++findings_.totals.areasListed;
  caseOnlyAreaText_.clear();
  appendAreaText(caseOnlyAreaText_, area.number, area.record.areaName);
  // The directory that the area's plain names are looked up in.
  const std::string probe = areaPath_ + "X";
  std::string_view dosDirectory;
  std::string_view name;
  splitDirectory(probe, dosDirectory, name);
  Directory* own = directoryOf(dosDirectory);
  // dosDirectory views probe, which ends with this call, so the text is copied.
  ownDosDirectory_.assign(dosDirectory);
  ownDirectory_ = own;
  if (own == nullptr) {
    LeftOutArea out;
    out.area = area.number;
    out.name = area.record.areaName;
    out.reason = LeftOutReason::kNoDirectory;
    out.dosPath = area.record.areaPath;
    findings_.leftOut.push_back(std::move(out));
    return;
  }
  // A directory with an entry in areas is some area's own; only such a directory is stocked and
  // reported on.
  own->areas.push_back(area.number);
  // Makes the use even if no record will find a file here, so that the directory is still read and
  // its files are reported as not listed.
  useOf(*own);
}

void Audit::entry(const Entry& entry) {
  ++findings_.totals.records;
  if (entry.kind != EntryKind::kLost && entry.kind != EntryKind::kFile) return;
  const std::string_view recordName = trimTrailingBlanks(entry.record.fileName);
  // A plain name is looked up in the area's own directory; one with a path or a
  // drive in the directory it names.
  bool plain = true;
  bool wildcards = false;
  for (const char c : recordName) {
    if (c == '\\' || c == '/' || c == ':') plain = false;
    if (c == '?' || c == '*') wildcards = true;
  }
  std::string_view dosDirectory = ownDosDirectory_;
  std::string_view name = recordName;
  Directory* directory = ownDirectory_;
  // Without a directory of its own the area's plain names take this way too, so a lost file still
  // gets its DOS directory.
  if (!plain || directory == nullptr) {
    path_.assign(areaPath_).append(recordName);
    splitDirectory(path_, dosDirectory, name);
    directory = directoryOf(dosDirectory);
    // Only the part after the directory counts from here on.
    wildcards = hasWildcards(name);
  }
  if (entry.kind == EntryKind::kLost) {
    ++findings_.totals.lost;
    LostFile lost{
        RecordPlace{entry.area, entry.position, std::string(recordName)}, entry.record.description,
        directory != nullptr ? directory->host.path : std::string(), std::string(dosDirectory)};
    kept_->addLost(lost, directory != nullptr ? directory->index : kNoDirectoryIndex);
    return;
  }
  const FoundFile& found = *entry.found;
  ++findings_.totals.filesFound;
  findings_.totals.bytesFound = addSaturating(findings_.totals.bytesFound, found.size);
  if (directory == nullptr) return;  // gone since the look-up
  DirectoryFinds& finds = useOf(*directory).finds;
  // The pattern is kept once per use and later covers whatever files it matches, not just the one
  // found. Its text differs from the name on disk anyway, so it is no case-only match.
  if (wildcards) {
    if (std::find(finds.patterns.begin(), finds.patterns.end(), name) == finds.patterns.end()) {
      finds.patterns.emplace_back(name);
    }
  } else if (found.name != name) {
    // The name on disk as the lists spell it: a name found has a CP437 form,
    // the one the look-ups see, whatever the host's own spelling.
    const bool ascii = std::all_of(found.name.begin(), found.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The converted name is a temporary; addCaseOnly copies it into the batch before it goes.
    addCaseOnly(entry, recordName, ascii ? found.name : cp437ToUtf8(found.name), *directory);
  }
  FoundNote note;
  // The names lie end to end in one string and are noted by offset, as the string may move while
  // it grows: after "A.ZIP", the next name starts at 5.
  note.nameAt = static_cast<std::uint32_t>(finds.names.size());
  note.nameLength = static_cast<std::uint32_t>(found.name.size());
  note.key.area = entry.area;
  note.key.position = entry.position;
  note.key.directory = directory->index;
  note.key.setName(recordName);
  finds.names.append(found.name);
  finds.found.push_back(note);
}

void Audit::addCaseOnly(const Entry& entry, std::string_view recordName, std::string_view diskName,
                        const Directory& directory) {
  // A batch is begun at its first match and carries one area's number and text, so it must not run
  // on into the next area; areaEnds hands it on even when it is not full.
  if (!caseOnly_) {
    if (spareBatches_.empty()) {
      caseOnly_ = std::make_unique<CaseOnlyBatch>();
    } else {
      caseOnly_ = std::move(spareBatches_.back());
      spareBatches_.pop_back();
    }
    caseOnly_->area = area_;
    caseOnly_->areaText = caseOnlyAreaText_;
  }
  CaseOnlyBatch& batch = *caseOnly_;
  CaseOnlyBatch::Match& match = batch.matches.emplace_back();
  match.position = entry.position;
  match.directory = directory.index;
  // Stays valid while the batch is out: directories_ holds each Directory at a fixed address until
  // the audit ends.
  match.directoryPath = &directory.host.path;
  match.nameAt = static_cast<std::uint32_t>(batch.names.size());
  match.nameSize = static_cast<std::uint16_t>(recordName.size());
  match.diskNameSize = static_cast<std::uint16_t>(diskName.size());
  // The disk name follows the record's name directly, so it starts at nameAt + nameSize: for
  // "README.TXT" at 40, at 50.
  batch.names.append(recordName).append(diskName);
  if (batch.matches.size() >= kCaseOnlyBatch) formatCaseOnlyLater();
}

void Audit::formatCaseOnlyLater() {
  if (!caseOnly_) return;
  CaseOnlyBatch* const batch = caseOnly_.get();
  KeptFindings* const kept = kept_.get();
  // Each batch's lines are made at once, then kept once the batch before it
  // has been kept.
  std::shared_future<void> previous;
  // An empty queue means that each earlier batch has been taken as done, so there is nothing to
  // wait for.
  if (!formatting_.empty()) previous = formatting_.back().done;
  Formatting& formatting = formatting_.emplace_back();
  // The task uses the batch through a plain pointer, so formatting_ must own it until done is
  // ready.
  formatting.batch = std::move(caseOnly_);
  formatting.done = runOn(helpers_, [batch, kept, previous] {
                      batch->format();
                      if (previous.valid()) previous.wait();
                      kept->addCaseOnly(*batch);
                    }).share();
  takeCaseOnlyDone(false);
}

void Audit::takeCaseOnlyDone(bool all) {
  while (!formatting_.empty()) {
    Formatting& front = formatting_.front();
    // With 8 batches or fewer out, stops at the first that is not ready; with 9, waits for the
    // oldest. This bounds the memory that waiting batches take.
    if (!all && formatting_.size() <= kAreasAhead &&
        front.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return;
    }
    front.done.get();
    // Kept for another batch, with the storage its texts took.
    front.batch->clear();
    spareBatches_.push_back(std::move(front.batch));
    formatting_.pop_front();
  }
}

// Call before the first area ends, as takeStock looks the files up here. own_ and ownSeen_ run in
// parallel, and sawOwnFile finds its entry by the file's offset in own_.
void Audit::ownFiles(std::vector<OwnFile> files) {
  own_ = std::move(files);
  ownSeen_.assign(own_.size(), OwnSeen{});
}

const Audit::OwnFile* Audit::ownFileOf(const HostDirectory& directory,
                                       const ListedFile& file) const {
  for (const OwnFile& own : own_) {
    // Known by its own numbers when it was there before the run, otherwise by
    // its directory's and its name (in either letter case).
    const HostIdentity& id = own.identity;
    if (id.newName.empty()
            ? id.device == file.identity.device && id.number == file.identity.inode
            : id.device == directory.identity.device && id.number == directory.identity.inode &&
                  sameFolded(id.newName, file.name)) {
      return &own;
    }
  }
  return nullptr;
}

void Audit::sawOwnFile(const OwnFile& own, Directory& directory, const ListedFile& file,
                       bool named) {
  OwnSeen& seen = ownSeen_[static_cast<std::size_t>(&own - own_.data())];
  if (named) {
    // Once named, a file stays named, whatever other directories show. Of several unnamed
    // sightings the first is kept.
    seen.named = true;
  } else if (seen.directory == nullptr) {
    seen.directory = &directory;
    seen.listedName = file.name;
    seen.name = file.hostName.empty() ? file.name : file.hostName;
  }
}

void Audit::collectOwnFiles() {
  for (std::size_t i = 0; i < own_.size(); ++i) {
    const OwnFile& own = own_[i];
    const OwnSeen& seen = ownSeen_[i];
    if (seen.named) continue;
    const Directory* directory = seen.directory;
    std::string_view name = seen.name;
    if (directory == nullptr) {
      // Not there while the run read its directory: where it will be.
      const HostIdentity& id = own.identity;
      // Only a file with a newName can be placed without having been met, as its identity is that
      // of its directory. One with "/" in it lies further down, not in that directory itself.
      if (id.newName.empty() || id.newName.find('/') != std::string::npos) continue;
      const auto found = directories_.find(FileIdentity{id.device, id.number});
      if (found == directories_.end()) continue;
      directory = found->second.get();
      name = own.name;
    }
    if (directory->areas.empty() || !directory->stocked) continue;
    ++findings_.totals.notListed;
    // Size and date are given as 0, and notListedBytes is left as it is.
    findings_.unlisted.push_back(UnlistedFile{directory->host.path, directory->areas,
                                              std::string(name), 0, 0, UnlistedKind::kRunsOwn});
  }
}

// Handles one use in one of three ways. The first use of an area's own directory lists the files
// nobody has named; a later use strikes out what it names; a use of a directory that is no area's
// own so far only notes its names for later. If an area has since begun on the directory, an
// earlier area's use may be the one that stocks it, and the area's own use then strikes out its
// names.
void Audit::takeStock(DirectoryUse& use) {
  Directory& directory = *use.directory;
  const bool first = !directory.areas.empty() && !directory.stocked;
  // Waits for the match if need be and rethrows what its task threw. The reference files below
  // lives only as long as matched.
  const std::unique_ptr<Matched> matched = use.matched.get();
  const std::vector<ListedFile>& files = matched->listing->files;
  // A key of each record that found a file, for files named twice.
  sameFiles_.addKeys(matched->seen, matched->devices);

  using How = Matched::How;
  if (first) {
    directory.caseVariants = matched->listing->caseVariants;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const ListedFile& file = files[i];
      const OwnFile* own = ownFileOf(directory.host, file);
      // how runs parallel to files, one verdict for each.
      if (matched->how[i] != How::kUnnamed) {
        if (own != nullptr) sawOwnFile(*own, directory, file, true);
        continue;
      }
      const bool namedEarlier =
          matchesAny(directory.patternsEarlier, file.name) ||
          (!directory.namedEarlier.empty() && directory.namedEarlier.count(file.name) != 0);
      if (own != nullptr) {
        // The run's own files never enter unlisted; collectOwnFiles reports them at the end, when
        // it is known whether a record named them.
        sawOwnFile(*own, directory, file, namedEarlier);
        continue;
      }
      if (namedEarlier) continue;
      // A copy, because the listing is const and detailHostFile fills in the file it is given. If
      // that fails, the file is not reported.
      ListedFile unlisted = file;
      // Only a file that is reported as not listed needs its size and date.
      if (unlisted.detailed || fileSystem_.detailHostFile(directory.host, unlisted)) {
        directory.unlisted.emplace(file.name, std::move(unlisted));
      }
    }
    // From here on unlisted alone holds the state, so the earlier names and patterns can be let
    // go.
    directory.stocked = true;
    directory.namedEarlier = {};
    directory.patternsEarlier = {};
    return;
  }
  if (directory.stocked) {
    // What this use named is listed after all.
    for (OwnSeen& seen : ownSeen_) {
      if (seen.directory != &directory || seen.named) continue;
      seen.named = matched->named(seen.listedName);
    }
    for (auto it = directory.unlisted.begin(); it != directory.unlisted.end();) {
      it = matched->named(it->first) ? directory.unlisted.erase(it) : std::next(it);
    }
    return;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Only kByRecord files are noted by name; the use's patterns are kept whole below and tried on
    // each file when the directory is stocked.
    if (matched->how[i] == How::kByRecord) directory.namedEarlier.insert(files[i].name);
  }
  directory.patternsEarlier.insert(directory.patternsEarlier.end(), use.finds.patterns.begin(),
                                   use.finds.patterns.end());
}

void Audit::takeStockOfAreasDone(bool all) {
  while (!pending_.empty()) {
    DirectoryUse& use = *pending_.front();
    // pending_ counts directory uses, not areas: an area whose records name three directories
    // takes three of the 8 places. A ninth makes the audit wait for the oldest.
    if (!all && pending_.size() <= kAreasAhead &&
        use.matched.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return;
    }
    takeStock(use);
    pending_.pop_front();
  }
}

void Audit::areaEnds() {
  formatCaseOnlyLater();
  // Each use is matched with its directory on a helper thread, then stocked in
  // turn.
  FileSystem& fileSystem = fileSystem_;
  for (auto& use : uses_) {
    // The use keeps its address when its pointer moves to pending_. Its finds and the directory's
    // host must not change while the task reads them.
    DirectoryUse* const of = use.get();
    use->matched = runOn(helpers_, [&fileSystem, of] {
      return matchDirectory(fileSystem, of->directory->host, of->finds);
    });
    pending_.push_back(std::move(use));
  }
  uses_.clear();
  takeStockOfAreasDone(false);
  // DOS spellings are resolved afresh for each area, while the directories themselves stay known
  // in directories_. The short cut has to go as well, or it would answer in place of the cleared
  // map.
  dosDirectories_.clear();
  lastDirectory_ = nullptr;
  lastDosDirectory_.clear();
}

void Audit::collectDirectories() {
  for (const Directory* directory : directoryOrder_) {
    // Reached only through paths in records, so its other files belong to no area.
    if (directory->areas.empty()) continue;
    // The map has no fixed order; streamEnds sorts the findings afterwards.
    for (const auto& [key, file] : directory->unlisted) {
      ++findings_.totals.notListed;
      findings_.totals.notListedBytes = addSaturating(findings_.totals.notListedBytes, file.size);
      findings_.unlisted.push_back(
          UnlistedFile{directory->host.path, directory->areas,
                       file.hostName.empty() ? file.name : file.hostName, file.size, file.stamp,
                       file.unspellable ? UnlistedKind::kUnnamable : UnlistedKind::kFile});
    }
    for (const auto& names : directory->caseVariants) {
      findings_.caseVariants.push_back(CaseVariants{directory->host.path, directory->areas, names});
    }
  }
}

// Both the end of the stream and the end of the run lead here, so a second call returns at once.
// The two queues are emptied first, because the collecting steps read what takeStock leaves
// behind.
void Audit::streamEnds() {
  if (ended_) return;
  ended_ = true;
  formatCaseOnlyLater();
  takeCaseOnlyDone(true);
  takeStockOfAreasDone(true);
  collectDirectories();
  collectOwnFiles();
  // Found on a helper while the report writes the sections before theirs.
  findings_.sameFilesFound =
      runOn(helpers_, [this] {
        findings_.sameFiles = sameFiles_.find([this](std::uint32_t index) -> const std::string& {
          return directoryOrder_[index]->host.path;
        });
        sortSameFiles(findings_.sameFiles);
      }).share();
  std::vector<std::string> paths;
  paths.reserve(directoryOrder_.size());
  // In the order of the indexes, so that the path at place n is that of the directory with index
  // n.
  for (const Directory* directory : directoryOrder_) paths.push_back(directory->host.path);
  kept_->setDirectories(std::move(paths));
  // Lost files and case-only matches reach the report in one of two ways: through spilled, or
  // through the lost and caseOnly lists filled below.
  if (kept_->inOrder()) {
    findings_.spilled = kept_;
  } else {
    // Not in report order (not met on the boards the run reads): sorted in memory.
    kept_->forEachLost([&](const LostFile& lost) { findings_.lost.push_back(lost); });
    kept_->forEachCaseOnly(
        [&](const CaseOnlyMatch& match) { findings_.caseOnly.push_back(match); });
  }
  sortFindings(findings_);
}

}  // namespace dorantek::health

namespace dorantek {

HealthAudit::HealthAudit(FileSystem& fileSystem, TaskPool* helpers)
    : audit_(std::make_unique<health::Audit>(fileSystem, helpers)) {}
// Defined here, where health::Audit is a complete type, as unique_ptr needs to delete it.
HealthAudit::~HealthAudit() = default;
void HealthAudit::ownFiles(std::vector<OwnFile> files) { audit_->ownFiles(std::move(files)); }
void HealthAudit::runBegins(const RunStart& start) { audit_->runBegins(start); }
void HealthAudit::areaLeftOut(int number, const AreaRecord& record) {
  audit_->areaLeftOut(number, record);
}
void HealthAudit::areaBegins(const AreaInfo& area) { audit_->areaBegins(area); }
void HealthAudit::entry(const Entry& entry) { audit_->entry(entry); }
void HealthAudit::areaEnds(const AreaInfo& /*area*/, const AreaTally& /*tally*/) {
  audit_->areaEnds();
}
void HealthAudit::streamEnds() { audit_->streamEnds(); }
// Completes the findings if streamEnds has not been called.
void HealthAudit::runEnds(const RunEnd& /*end*/) { audit_->streamEnds(); }
const HealthFindings& HealthAudit::findings() const { return audit_->findings(); }

}  // namespace dorantek
