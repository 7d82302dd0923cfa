// The board's health report: what lies in the area directories and is not listed,
// what is listed and is not on disk, names that match only by letter case, files
// listed twice, and the areas the lists leave out.
//
// Two sinks of the run. HealthAudit takes stock and fills a HealthFindings;
// HealthReport writes them as a plain UTF-8 text for the sysop once the run is
// complete. Any other output that wants the findings shares the same audit.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "outputs/healthfindings.h"
#include "platform/platform.h"
#include "run/sink.h"
#include "run/taskpool.h"

namespace dorantek {

// Collects the findings of one run. At the end of each area, each directory it
// used is read (or taken from what the look-ups read of it, when it has not
// changed) and matched with the names its records found, on a few helper
// threads; the audit takes stock of the areas in order as their matches come in.
// The lost files and case-only matches go to a scratch file as they come (in
// report order; the case-only lines are made on the helpers, a batch at a time),
// as does a 24-byte note (position, directory and name) of each record that found
// a file. A 16-byte note of each file found (its identity, area and record's
// note), to tell the same file named twice, is kept in memory, merged into sorted
// runs as the areas end; past kSeenInMemory notes a run goes to the scratch file,
// and the runs are merged as they are read back at the end. What stays in memory
// for the whole run: one small record per distinct directory, and the files not
// listed and the case variants.
class HealthAudit final : public RunSink {
 public:
  // Notes of files found held in memory (1 MiB) before they go aside.
  static constexpr std::size_t kSeenInMemory = 65536;
  // Past `seenInMemory` notes of files found, the notes go aside to the spill.
  explicit HealthAudit(FileSystem& fileSystem, std::size_t seenInMemory = kSeenInMemory);
  ~HealthAudit() override;
  HealthAudit(const HealthAudit&) = delete;
  HealthAudit& operator=(const HealthAudit&) = delete;

  // A file the run itself writes: a list, an output, or a temporary file of one,
  // as the host identifies it before the run (as it is, or where it will be).
  struct OwnFile {
    HostIdentity identity;
    std::string name;  // its name as the run creates it
    bool temporary = false;
  };
  // Before the run begins: the run's own files. Those in an area's directory are
  // reported as the run's own, once each, whether they are there yet or not and
  // without a size; their temporary files not at all.
  void ownFiles(std::vector<OwnFile> files);

  void runBegins(const RunStart& start) override;
  void areaLeftOut(int number, const AreaRecord& record) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // The findings are complete from here on (or from the run's end, when the
  // stream's end is not told).
  void streamEnds() override;
  void runEnds(const RunEnd& end) override;

  // Every finding, sorted; complete once streamEnds or runEnds has been told,
  // but for the same files (waitForSameFiles).
  const HealthFindings& findings() const { return findings_; }

  struct Listing;
  struct SeenKey;
  struct Matched;
  struct DirectoryUse;

 private:
  using Seen = SeenKey;
  struct Directory;
  class Spill;
  struct CaseOnlyBatch;
  // A batch of case-only matches and the helper thread making its lines.
  struct Formatting {
    std::unique_ptr<CaseOnlyBatch> batch;
    std::shared_future<void> done;
  };
  // Areas whose directories may still be being read before the audit waits.
  static constexpr std::size_t kAreasAhead = 8;
  // Case-only matches handed on at once, at most (and at each area's end).
  static constexpr std::size_t kCaseOnlyBatch = 1024;

  Directory* directoryOf(std::string_view dosDirectory);
  DirectoryUse& useOf(Directory& directory);
  void takeStock(DirectoryUse& use);
  // The run's own file that `file` of `directory` is, or nothing.
  const OwnFile* ownFileOf(const HostDirectory& directory, const ListedFile& file) const;
  // Takes note of the run's own file `file` of `directory`, named by a record or not.
  void sawOwnFile(const OwnFile& own, Directory& directory, const ListedFile& file, bool named);
  void collectOwnFiles();
  void takeStockOfAreasDone(bool all);
  void matchLater(DirectoryUse& use);
  void addCaseOnly(const Entry& entry, std::string_view recordName, std::string_view diskName,
                   const Directory& directory);
  // Hands the batch being filled to a helper thread.
  void formatCaseOnlyLater();
  // Puts the batches whose lines are made into the spill, in order: those done,
  // waiting for the oldest when too many are out, or all of them.
  void takeCaseOnlyDone(bool all);
  void addSeenRun(std::size_t start);  // the notes from `start` on are sorted
  void putSeenAside();                 // the notes in memory, merged into one sorted run
  void findSameFiles();
  void collectDirectories();
  std::uint16_t deviceIndex(std::uint64_t device);

  FileSystem& fileSystem_;
  std::vector<OwnFile> own_;
  // What the directory reads saw of each of `own_`: where it was, unnamed (its
  // directory and its name on disk), or that a record named it.
  struct OwnSeen {
    Directory* directory = nullptr;
    std::string listedName;  // as the look-ups see it
    std::string name;        // as spelled on disk
    bool named = false;
  };
  std::vector<OwnSeen> ownSeen_;
  HealthFindings findings_;
  // Every distinct host directory met, by identity; stable addresses.
  std::map<FileIdentity, std::unique_ptr<Directory>> directories_;
  std::vector<Directory*> directoryOrder_;  // as met; indexes name them in notes
  std::vector<std::uint64_t> devices_;      // indexes name them in `seen_`
  // The notes of files found: the latest in memory, each sorted run of `seen_`
  // starting at an index of `seenRuns_`; the earlier ones put aside in the
  // spill, sorted runs of notes numbered from `first` to before `end`.
  std::deque<Seen> seen_;
  std::vector<std::size_t> seenRuns_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seenAside_;
  const std::size_t seenInMemory_;
  std::shared_ptr<Spill> spill_;
  bool ended_ = false;  // the findings are complete
  // The current area's look-up directories, by DOS spelling, and their use.
  int area_ = 0;
  std::string areaPath_;
  std::string path_;                   // scratch: the look-up path of the current record
  std::string ownDosDirectory_;        // where the area's plain names are looked up
  Directory* ownDirectory_ = nullptr;  // that directory, when it exists
  std::unordered_map<std::string, Directory*> dosDirectories_;
  std::vector<std::unique_ptr<DirectoryUse>> uses_;
  std::deque<std::unique_ptr<DirectoryUse>> pending_;  // of areas ended, in order
  std::string caseOnlyAreaText_;                       // of the current area
  std::unique_ptr<CaseOnlyBatch> caseOnly_;            // being filled
  std::deque<Formatting> formatting_;                  // handed on, in order
  std::vector<std::unique_ptr<CaseOnlyBatch>> spareBatches_;
  std::string lastDosDirectory_;
  Directory* lastDirectory_ = nullptr;
  // Read the directories, match them and make the case-only lines. Declared last:
  // it runs what it was handed before anything those tasks read goes.
  TaskPool helpers_;
};

// Writes the findings of `audit` to host file `path` once the stream has ended
// ("-": to the standard output when the run ends), its lines ending with the
// host's line end (on the standard output with "\n", which the console turns
// into the host's line end). The file is created when the run begins; a failed
// create, write or close stops the run through ioFailureStop ("create PATH",
// "write PATH", "close PATH"). A run that stops before its last area has been
// handed on leaves the file empty; one that stops later (the lists' footer
// missing) leaves it empty or complete.
class HealthReport final : public RunSink {
 public:
  HealthReport(Platform& platform, const HealthAudit& audit, std::string path);
  ~HealthReport() override;
  HealthReport(const HealthReport&) = delete;
  HealthReport& operator=(const HealthReport&) = delete;

  void runBegins(const RunStart& start) override;
  // A file is written here, while the lists are being finished.
  void streamEnds() override;
  void runEnds(const RunEnd& end) override;

 private:
  void write();

  Platform& platform_;
  const HealthAudit& audit_;
  std::string path_;
  std::unique_ptr<WritableFile> file_;
  bool inPlace_ = false;  // a device, written as the report goes
  bool written_ = false;
};

// The file a report's text is written to, where the longest sections may be
// copied onto it by the host, and what stops the run when writing it fails.
struct ReportFile {
  WritableFile& file;
  std::function<void(int error)> failed;
};

// The report's text: a title line, then each section's title with its count and
// one line per finding, and the totals; `lineEnd` ends every line. Handed to
// `write` in pieces of 64 to 256 KiB, each ending with a whole line; with `file`
// (the file `write` writes to) and "\n" ends, the case-only lines kept aside go
// onto the file directly.
void writeHealthReport(const HealthFindings& findings, std::string_view lineEnd,
                       const std::function<void(std::string_view)>& write,
                       const ReportFile* file = nullptr);
// The same text, whole.
std::string formatHealthReport(const HealthFindings& findings, std::string_view lineEnd = "\n");

// Host bytes (a path or a name on disk) as UTF-8: kept when they are UTF-8
// already, read as CP437 otherwise; control bytes show as their CP437 glyphs.
std::string hostTextAsUtf8(std::string_view bytes);

// "YYYY-MM-DD hh:mm" of a packed stamp.
std::string formatStampIso(DosStamp stamp);

}  // namespace dorantek
