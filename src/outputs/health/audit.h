// What the health audit does behind HealthAudit: taking stock of each area's
// directories as the areas end, in order, while helper threads read and match
// them; the run's own files; the findings at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outputs/health/directorymatch.h"
#include "outputs/health/keptfindings.h"
#include "outputs/health/samefiles.h"
#include "outputs/healthreport.h"
#include "platform/taskpool.h"

namespace dorantek::health {

class Audit {
 public:
  using OwnFile = HealthAudit::OwnFile;
  // Hands its directory reads, matches and lines to `helpers` (none: does them
  // itself), which outlives it.
  Audit(FileSystem& fileSystem, TaskPool* helpers);
  // Waits for every task it handed on.
  ~Audit();
  Audit(const Audit&) = delete;
  Audit& operator=(const Audit&) = delete;

  void ownFiles(std::vector<OwnFile> files);
  void runBegins(const RunStart& start);
  void areaLeftOut(int number, const AreaRecord& record);
  void areaBegins(const AreaInfo& area);
  void entry(const Entry& entry);
  void areaEnds();
  void streamEnds();
  const HealthFindings& findings() const { return findings_; }

 private:
  // One distinct host directory of the run.
  struct Directory {
    HostDirectory host;
    std::uint32_t index = 0;  // in directoryOrder_
    std::vector<int> areas;   // the listed areas whose own directory it is
    bool stocked = false;     // read at the end of the first of those areas
    // Once stocked: the files no record has named yet.
    std::unordered_map<std::string, ListedFile> unlisted;
    std::vector<std::vector<std::string>> caseVariants;
    // Before it is stocked: what records of other areas named in it.
    std::unordered_set<std::string> namedEarlier;
    std::vector<std::string> patternsEarlier;
  };
  // A directory an area's look-ups searched, what they found there, and its
  // match, made once the area has ended, by when the look-ups are done with it.
  struct DirectoryUse {
    Directory* directory = nullptr;
    DirectoryFinds finds;
    std::future<std::unique_ptr<Matched>> matched;
  };
  // A batch of case-only matches and the helper task making its lines.
  struct Formatting {
    std::unique_ptr<CaseOnlyBatch> batch;
    std::shared_future<void> done;
  };
  // What the directory reads saw of one of the run's own files: where it was,
  // unnamed (its directory and its name on disk), or that a record named it.
  struct OwnSeen {
    Directory* directory = nullptr;
    std::string listedName;  // as the look-ups see it
    std::string name;        // as spelled on disk
    bool named = false;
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
  void addCaseOnly(const Entry& entry, std::string_view recordName, std::string_view diskName,
                   const Directory& directory);
  // Hands the batch being filled to a helper thread.
  void formatCaseOnlyLater();
  // Puts the batches whose lines are made into the kept findings, in order:
  // those done, waiting for the oldest when too many are out, or all of them.
  void takeCaseOnlyDone(bool all);
  void collectDirectories();

  FileSystem& fileSystem_;
  // Read the directories, match them and make the case-only lines.
  TaskPool* helpers_;
  std::vector<OwnFile> own_;
  std::vector<OwnSeen> ownSeen_;
  HealthFindings findings_;
  // Every distinct host directory met, by identity; stable addresses.
  std::map<FileIdentity, std::unique_ptr<Directory>> directories_;
  std::vector<Directory*> directoryOrder_;  // as met; indexes name them in notes
  SameFileCheck sameFiles_;
  std::shared_ptr<KeptFindings> kept_;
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
};

}  // namespace dorantek::health
