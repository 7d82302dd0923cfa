// The ledger on the writer: each named record is matched with its previous row
// as it comes (a lookup in the area's table), while the previous rows of the
// next areas are read ahead and each finished area's rows are sorted and written
// behind on the run's helpers, so that the writer does little more than the
// lookup. Both are chains of tasks: a task reads (or writes) only once the one
// handed in before it has, so the file is read and written in order.
#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bbsdata/areascan.h"
#include "core/stop.h"
#include "core/textutil.h"
#include "outputs/manifest.h"
#include "outputs/manifest/areamatch.h"
#include "outputs/manifest/changes.h"
#include "platform/taskpool.h"
#include "run/interrupts.h"

namespace dorantek {

namespace {

using manifest::AreaMatch;
using manifest::FileRow;
using manifest::OldRow;
using manifest::Row;
using manifest::VectorPool;

// The exit status of a manifest that is no manifest, as of a bad option.
constexpr int kNotAManifest = 1;
// Areas of previous rows read ahead, and areas of new rows waiting to be written.
constexpr std::size_t kReadAhead = 2;
constexpr std::size_t kWriteBehind = 4;
// The text of an area's rows made before the areas ahead of it are written, and
// after that at a time.
constexpr std::size_t kTextAhead = 256 * 1024;
constexpr std::size_t kTextPiece = 64 * 1024;

// `shown` names the manifest in a console line; `path` is as given.
[[noreturn]] void stopOn(const std::string& path, const std::string& shown, int error,
                         const std::optional<manifest::FormatError>& format) {
  if (format) {
    endedStop(kNotAManifest, "dorantek: " + shown + " line " +
                                 formatUnsignedDecimal(format->line, 0) + ": " + format->what +
                                 ".");
  }
  ioFailureStop(FailedFile::kHostPath, error, "read " + path);
}

// The previous rows of one area; area 0 past the last.
struct AreaRows {
  int area = 0;
  std::vector<OldRow> rows;
};

// The previous manifest read a whole area at a time, by one task at a time.
class PreviousRows {
 public:
  PreviousRows(ReadableFile& file, std::string path, std::string shown, VectorPool<OldRow>& pool)
      : reader_(file), path_(std::move(path)), shown_(std::move(shown)), pool_(pool) {}

  void begin(std::optional<Moment>& run) {
    Moment moment;
    int error = kNoError;
    std::optional<manifest::FormatError> format;
    if (!reader_.readHeader(moment, error, format)) stopOn(path_, shown_, error, format);
    run = moment;
    advance();
  }

  std::shared_ptr<AreaRows> nextArea() {
    auto area = std::make_shared<AreaRows>();
    if (!havePeek_) return area;
    area->area = peek_.area;
    area->rows = pool_.take();
    while (havePeek_ && peek_.area == area->area) {
      area->rows.push_back({FileRow::of(peek_, peekFolded_), false});
      advance();
    }
    return area;
  }

 private:
  void advance() {
    int error = kNoError;
    std::optional<manifest::FormatError> format;
    havePeek_ = reader_.next(peek_, peekFolded_, error, format);
    if (!havePeek_ && (error != kNoError || format)) stopOn(path_, shown_, error, format);
  }

  manifest::ManifestReader reader_;
  std::string path_;
  std::string shown_;
  VectorPool<OldRow>& pool_;
  bool havePeek_ = false;
  Row peek_;
  std::string peekFolded_;
};

}  // namespace

class ManifestLedger::State {
 public:
  State(Platform& platform, const std::string& path)
      : helpers(platform.helpers),
        changes(platform.fileSystem),
        match(oldRows, newRows),
        path_(path) {}

  ~State() {
    // Tasks still out hold references into this state: they end first.
    for (auto& area : ahead_) area.wait();
    if (lastWrite_.valid()) lastWrite_.wait();
  }

  TaskPool* helpers;
  VectorPool<OldRow> oldRows;
  VectorPool<FileRow> newRows;
  std::unique_ptr<ReadableFile> file;  // the previous manifest, if any
  std::unique_ptr<PreviousRows> previous;
  OutputFile* out = nullptr;  // the new manifest, once the run has begun
  manifest::Changes changes;
  AreaMatch match;
  std::map<int, std::string> areaNames;
  std::uint64_t recorded = 0;  // rows written
  bool streamEnded = false;

  // The previous rows of the next area the manifest holds, read ahead.
  AreaRows& upcoming() {
    if (!upcoming_) {
      if (ahead_.empty()) readAhead();
      upcoming_ = ahead_.front().get();
      ahead_.pop_front();
      readAhead();
    }
    return *upcoming_;
  }
  void taken() { upcoming_.reset(); }

  void readAhead() {
    if (!previous) {
      if (ahead_.empty()) {
        std::promise<std::shared_ptr<AreaRows>> none;
        none.set_value(std::make_shared<AreaRows>());
        ahead_.push_back(none.get_future().share());
      }
      return;
    }
    while (ahead_.size() < kReadAhead) {
      std::shared_future<std::shared_ptr<AreaRows>> before =
          ahead_.empty() ? lastRead_ : ahead_.back();
      // A task's state holds what it was handed for as long as its future
      // lives: it lets go of the task before it, or the chain would hold all.
      lastRead_ = runOn(helpers, [this, before]() mutable {
                    if (before.valid()) before.wait();
                    before = {};
                    return previous->nextArea();
                  }).share();
      ahead_.push_back(lastRead_);
    }
  }

  // The previous rows of areas before `area` are gone: those areas are not
  // listed in this run. Returns those of `area`.
  std::vector<OldRow> rowsOf(int area) {
    for (;;) {
      AreaRows& next = upcoming();
      if (next.area == 0 || next.area > area) return {};
      std::vector<OldRow> rows = std::move(next.rows);
      const int of = next.area;
      taken();
      if (of == area) return rows;
      for (const OldRow& row : rows) changes.gone(row.row);
      oldRows.give(std::move(rows));
    }
  }

  // Writes `rows` behind, after the areas before it.
  void writeBehind(std::vector<FileRow> areaRows) {
    recorded += areaRows.size();
    auto shared = std::make_shared<std::vector<FileRow>>(std::move(areaRows));
    std::shared_future<void> before = lastWrite_;
    lastWrite_ = runOn(helpers, [this, shared, before]() mutable {
                   std::vector<FileRow>& rows = *shared;
                   manifest::sortRows(rows);
                   // The text of an area of the usual size is made while the
                   // areas before it are written; a larger one in pieces.
                   std::string text;
                   manifest::RowWriter writer;
                   std::size_t next = 0;
                   const auto make = [&](std::size_t most) {
                     while (next < rows.size() && text.size() < most) {
                       writer.append(text, rows[next++].row());
                     }
                   };
                   make(kTextAhead);
                   // The writes in order; the failure of one before is this one's.
                   const std::shared_future<void> wait = std::move(before);
                   before = {};
                   if (wait.valid()) wait.get();
                   for (;;) {
                     out->write(text);
                     text.clear();
                     if (next == rows.size()) break;
                     make(kTextPiece);
                   }
                   newRows.give(std::move(rows));
                   shared.reset();
                 }).share();
    behind_.push_back(lastWrite_);
    while (behind_.size() > kWriteBehind) {
      behind_.front().get();
      behind_.pop_front();
    }
  }

  // Every previous row read: the previous manifest is closed, so that the new
  // one can take its name (some hosts do not replace a file that is open).
  void readAll() {
    for (auto& area : ahead_) area.wait();
    if (lastRead_.valid()) lastRead_.wait();
    ahead_.clear();
    lastRead_ = {};
    upcoming_.reset();
    previous.reset();
    file.reset();
  }

  // Every area written; raises what a write threw.
  void written() {
    if (lastWrite_.valid()) lastWrite_.get();
    behind_.clear();
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::deque<std::shared_future<std::shared_ptr<AreaRows>>> ahead_;
  std::shared_future<std::shared_ptr<AreaRows>> lastRead_;
  std::shared_ptr<AreaRows> upcoming_;
  std::deque<std::shared_future<void>> behind_;
  std::shared_future<void> lastWrite_;
};

ManifestLedger::ManifestLedger(Platform& platform, Publication& publication, PlannedId file,
                               std::string path)
    : platform_(platform),
      publication_(publication),
      file_(file),
      path_(std::move(path)),
      state_(std::make_unique<State>(platform, path_)) {
  FileSystem& fileSystem = platform_.fileSystem;
  // Named as given, beside the file the host takes it for.
  const std::optional<std::string> absolute = fileSystem.absoluteHostPathOf(path_);
  shown_ = absolute && *absolute != path_ ? *absolute + " (" + path_ + ")" : path_;
  // Read where the new one will be published: the file the name finds,
  // whatever its letter case, after links.
  std::string reading = path_;
  if (const auto identity = fileSystem.identify(path_); identity && identity->newName.empty()) {
    // Nothing else can be read back by the next run, nor be replaced whole.
    if (!identity->isRegular) {
      ioFailureStop(FailedFile::kHostPath, kAccessDenied, "open " + path_,
                    "Only an ordinary file can hold a manifest");
    }
    if (!identity->path.empty()) reading = identity->path;
  }
  int error = kNoError;
  state_->file = fileSystem.openRead(reading, ReadKind::kRecords, error);
  if (!state_->file) {
    if (error != kFileNotFound) ioFailureStop(FailedFile::kHostPath, error, "open " + path_);
    return;
  }
  // Read through now, so that a file that is no manifest stops the run before
  // anything is created; the run reads it again, area by area, as it goes.
  Moment run;
  const std::optional<manifest::FormatError> format =
      manifest::checkManifest(*state_->file, platform_.helpers, run, error);
  if (format || error != kNoError) stopOn(path_, shown_, error, format);
  state_->previous = std::make_unique<PreviousRows>(*state_->file, path_, shown_, state_->oldRows);
}

ManifestLedger::~ManifestLedger() = default;

void ManifestLedger::runBegins(const RunStart& start) {
  const DateTime reference = unpackStamp(start.referenceStamp);
  thisRun_ = Moment{start.referenceStamp, platform_.clock.utcOffsetMinutes(reference)};
  if (state_->previous) state_->previous->begin(previousRun_);
  state_->out = &publication_.open(file_);
  std::string head;
  manifest::appendHeader(head, thisRun_);
  state_->out->write(head);
  state_->readAhead();
}

void ManifestLedger::areaLeftOut(int number, const AreaRecord& record) {
  state_->areaNames[number] = record.areaName;
}

void ManifestLedger::areaBegins(const AreaInfo& area) {
  state_->areaNames[area.number] = area.record.areaName;
  state_->match.begin(area.number, state_->rowsOf(area.number));
}

void ManifestLedger::entry(const Entry& entry) {
  if (entry.kind != EntryKind::kFile && entry.kind != EntryKind::kLost) return;
  history_ = state_->match.match(entry, thisRun_, !previousRun_, state_->changes);
}

void ManifestLedger::note(Entry& entry) const {
  if (entry.kind == EntryKind::kFile || entry.kind == EntryKind::kLost) entry.history = history_;
}

void ManifestLedger::areaEnds(const AreaInfo& /*area*/, const AreaTally& /*tally*/) {
  state_->writeBehind(state_->match.end(state_->changes));
}

void ManifestLedger::streamEnds() {
  if (state_->streamEnded) return;
  state_->streamEnded = true;
  state_->rowsOf(kMaxArea + 1);
  state_->readAll();
  state_->written();
  state_->changes.pairMoved();
}

void ManifestLedger::runEnds(const RunEnd& /*end*/) {
  streamEnds();
  state_->out->close();
  if (!previousRun_) {
    consoleWrite(platform_.console, "dorantek: no manifest yet at " + shown_ + "; " +
                                        formatUnsignedDecimal(state_->recorded, 0) +
                                        (state_->recorded == 1 ? " file" : " files") +
                                        " recorded, none announced.\n");
  }
}

bool ManifestLedger::isMoved(std::uint64_t arrivalNumber) const {
  return state_->changes.isMoved(arrivalNumber);
}
std::uint64_t ManifestLedger::arrivedCount() const { return state_->changes.arrivedCount(); }
std::uint64_t ManifestLedger::goneCount() const { return state_->changes.goneCount(); }
std::uint64_t ManifestLedger::movedCount() const { return state_->changes.movedCount(); }

void ManifestLedger::forEachArrived(const std::function<void(const ArrivedFile&)>& each) const {
  state_->changes.forEachArrived(each);
}
void ManifestLedger::forEachGone(const std::function<void(const ManifestFile&)>& each) const {
  state_->changes.forEachGone(each);
}
void ManifestLedger::forEachMoved(const std::function<void(const MovedFile&)>& each) const {
  state_->changes.forEachMoved(each);
}

std::string_view ManifestLedger::areaName(int number) const {
  const auto it = state_->areaNames.find(number);
  return it == state_->areaNames.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace dorantek
