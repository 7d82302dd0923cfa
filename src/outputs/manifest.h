// What arrived on the board since the previous run, by what lies on disk rather
// than by the files' dates: the manifest (--manifest FILE, docs/manifest.md)
// records every named record of the listed areas with what its look-up found,
// and the next run compares what it finds with it.
//
// ManifestLedger is the sink that reads the previous manifest area by area as
// the run streams the same areas, tells each named record's history as it
// comes, writes this run's manifest, and once the stream has ended pairs what
// went from one area with what arrived in another (moved). It is told by the
// writer itself, ahead of the outputs on threads: the history of each entry
// reaches them noted on the entry (the catalogue's and the feed's first-found
// times), and its changes are complete before they are told the stream's end
// (the report's sections, the announcement). Reading the previous rows ahead
// and writing the new ones behind go to the run's helpers. Its parts are in
// outputs/manifest/.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "outputs/manifest/format.h"
#include "platform/platform.h"
#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

// A file as the manifest's changes name it.
struct ManifestFile {
  int area = 0;
  std::string name;  // CP437, as the record spells it
  bool found = false;
  std::uint64_t size = 0;
  DosStamp stamp = 0;
  std::optional<Moment> firstFound;
};

// A file that arrived or was updated, as its record stands in this run.
struct ArrivedFile {
  ManifestFile file;
  std::uint32_t position = 0;  // of its record in FILEAREA.<n>
  bool updated = false;
  std::uint64_t previousSize = 0;  // updated: as the previous manifest had it
  DosStamp previousStamp = 0;
};

// A file gone from one area and arrived in another, of the same name (folded),
// size and stamp.
struct MovedFile {
  ManifestFile from;  // the previous manifest's row
  ManifestFile to;    // as it was found in its new area
};

class ManifestLedger final : public RunSink, public EntryNotes {
 public:
  // Opens the manifest at host path `path`, the file `file` of `publication`
  // (checked, not yet begun), and reads it through (on `platform`'s helpers),
  // so that one that is no manifest stops the run before anything is created:
  // endedStop with status 1 and "dorantek: PATH line N: WHAT.", PATH as the
  // host resolves it from the current directory with the path as given beside
  // it, "/srv/bbs/m.txt (m.txt)" (the path alone when the two agree). A
  // manifest that is not there makes this run the first; one that cannot be
  // opened or read stops the run (ioFailureStop, "open PATH", "read PATH"), as
  // does anything but an ordinary file (error 5). `platform`'s console takes
  // the first run's line.
  ManifestLedger(Platform& platform, Publication& publication, PlannedId file, std::string path);
  ~ManifestLedger() override;
  ManifestLedger(const ManifestLedger&) = delete;
  ManifestLedger& operator=(const ManifestLedger&) = delete;

  // Opens the new manifest and writes its head.
  void runBegins(const RunStart& start) override;
  void areaLeftOut(int number, const AreaRecord& record) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  // Writes the area's rows.
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // The rows of areas not listed are gone; the moved files are paired. The
  // changes are complete from here on.
  void streamEnds() override;
  // Closes the new manifest, which the publication publishes with the run; on
  // a first run, says so on the console ("dorantek: no manifest yet at PATH; N
  // files recorded, none announced.").
  void runEnds(const RunEnd& end) override;

  // The history of the named record told last (a file or a lost file).
  const FileHistory& history() const { return history_; }
  // Notes on the copy of a named record's entry its history.
  void note(Entry& entry) const override;
  // The previous run's reference time; none on a first run.
  const std::optional<Moment>& previousRun() const { return previousRun_; }
  // This run's reference time, as its manifest keeps it.
  const Moment& thisRun() const { return thisRun_; }

  // Once the stream has ended: whether arrival `arrivalNumber` was paired with
  // a file gone from another area.
  bool isMoved(std::uint64_t arrivalNumber) const;
  // Once the stream has ended, each in turn (the references hold until the
  // next): the arrived and updated files but the moved, by area and record; the
  // gone files but the moved, by area and name; the moved files, by name. A
  // failed read of what was kept stops the run (ioFailureStop).
  std::uint64_t arrivedCount() const;
  std::uint64_t goneCount() const;
  std::uint64_t movedCount() const;
  void forEachArrived(const std::function<void(const ArrivedFile&)>& each) const;
  void forEachGone(const std::function<void(const ManifestFile&)>& each) const;
  void forEachMoved(const std::function<void(const MovedFile&)>& each) const;
  // The name of area `number` as this run read it (listed or left out); empty
  // when it did not.
  std::string_view areaName(int number) const;

  class State;

 private:
  Platform& platform_;
  Publication& publication_;
  PlannedId file_;
  std::string path_;
  std::string shown_;  // the manifest as a console line names it
  std::unique_ptr<State> state_;
  FileHistory history_;
  std::optional<Moment> previousRun_;
  Moment thisRun_;
};

}  // namespace dorantek
