// What the health report finds on a board: the mismatches between the areas'
// file lists and their directories, as plain values.
//
// The report sink fills a HealthFindings during the run and hands it out once the
// run has ended; any output that wants the findings (the text report, a JSON
// catalogue) reads them from there. Names and descriptions are the board's own
// CP437 bytes; host paths and names on disk are the host's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dosstamp.h"
#include "platform/platform.h"

namespace dorantek {

// One record of a FILEAREA.<n>.
struct RecordPlace {
  int area = 0;
  std::uint32_t position = 0;  // 1 for the first record
  std::string name;            // the record's file name, without its padding
};

// A record whose file is not on disk.
struct LostFile {
  RecordPlace record;
  std::string description;
  std::string directory;     // the host directory searched; empty when none exists
  std::string dosDirectory;  // the directory as the look-up named it
};

// What the report says of a file not listed beside its name.
enum class UnlistedKind {
  kFile,       // a file of the board: its size and date
  kRunsOwn,    // a list or output this run writes: no size, which the run changes
  kUnnamable,  // a name in UTF-8 with a character that has no CP437 form
};

// A file on disk that no record of any listed area names.
struct UnlistedFile {
  std::string directory;   // host directory, ending in a separator
  std::vector<int> areas;  // the listed areas whose directory it is, ascending
  std::string name;        // as spelled on disk
  std::uint64_t size = 0;  // nothing for the run's own
  DosStamp stamp = 0;
  UnlistedKind kind = UnlistedKind::kFile;
};

// A record that found its file only by matching without regard to case.
struct CaseOnlyMatch {
  RecordPlace record;
  std::string diskName;  // as the lists spell it; in UTF-8 when not plain ASCII
  std::string directory;
};

// Files of one directory whose names differ only in letter case.
struct CaseVariants {
  std::string directory;
  std::vector<int> areas;          // the listed areas whose directory it is
  std::vector<std::string> names;  // in byte order
};

// A record that found a file, and the host directory it was found in.
struct NamedRecord {
  RecordPlace record;
  std::string directory;
};

// One host file named by several records.
struct SameFile {
  std::vector<NamedRecord> records;  // by area, then position
};

enum class LeftOutReason {
  kAboveLevel,   // the area's security level is above the configured one
  kWithheld,     // its withhold field holds text
  kShortName,    // its name has fewer than two characters
  kUnnamed,      // its name field holds no end, so it has no name
  kNoDirectory,  // listed, but its directory does not exist on the host
};

struct LeftOutArea {
  int area = 0;
  std::string name;
  LeftOutReason reason = LeftOutReason::kAboveLevel;
  std::uint16_t level = 0;   // kAboveLevel: the area's level
  std::string withholdText;  // kWithheld
  std::string dosPath;       // kNoDirectory: the area's path as stored
};

struct HealthTotals {
  std::int64_t areasListed = 0;
  std::int64_t records = 0;
  std::int64_t filesFound = 0;
  std::uint64_t bytesFound = 0;
  std::int64_t lost = 0;
  std::int64_t notListed = 0;
  std::uint64_t notListedBytes = 0;
};

// Findings that the audit kept out of memory while the run went on (the lost
// files and the case-only matches come in report order, and a board may hold
// hundreds of thousands): they come before those of the HealthFindings' own lists.
class SpilledFindings {
 public:
  virtual ~SpilledFindings() = default;
  virtual std::size_t lostCount() const = 0;
  virtual std::size_t caseOnlyCount() const = 0;
  // Hands out each finding in turn, in report order; the reference holds until
  // the next one. A failed read of what was kept stops the run (ioFailureStop).
  virtual void forEachLost(const std::function<void(const LostFile&)>& each) const = 0;
  virtual void forEachCaseOnly(const std::function<void(const CaseOnlyMatch&)>& each) const = 0;
  // The text report's lines of these findings, made as they came, each ended
  // with `lineEnd`: every lost file's; the case-only matches' from byte `from`
  // to byte `to` of their text. caseOnlyAreas() tells where in that text each
  // area's lines begin, by area in report order.
  virtual void writeLostLines(std::string_view lineEnd,
                              const std::function<void(std::string_view)>& write) const = 0;
  virtual std::vector<std::pair<int, std::uint64_t>> caseOnlyAreas() const = 0;
  virtual std::uint64_t caseOnlyLinesSize() const = 0;
  virtual void writeCaseOnlyLines(std::uint64_t from, std::uint64_t to, std::string_view lineEnd,
                                  const std::function<void(std::string_view)>& write) const = 0;
  // The same lines, each ended with "\n", copied onto the end of `file` by the
  // host where it can. Returns 0, or the DOS error number of writing `file`.
  virtual int copyCaseOnlyLines(std::uint64_t from, std::uint64_t to, WritableFile& file) const = 0;
};

struct HealthFindings {
  DateTime compiled;                     // when the run began
  std::uint16_t configuredLevel = 0;     // the highest level listed
  std::map<int, std::string> areaNames;  // every area named in a finding
  std::vector<LostFile> lost;
  std::vector<UnlistedFile> unlisted;
  std::vector<CaseOnlyMatch> caseOnly;
  std::vector<CaseVariants> caseVariants;
  // Complete once `sameFilesFound` is ready, when it is valid (the same files
  // are found on a helper thread while the first sections are written).
  std::vector<SameFile> sameFiles;
  std::shared_future<void> sameFilesFound;
  std::vector<LeftOutArea> leftOut;
  HealthTotals totals;
  std::shared_ptr<const SpilledFindings> spilled;  // null when everything is in the lists
};

// Every lost file and every case-only match of `findings`, the spilled ones
// first, and their numbers.
std::size_t lostCount(const HealthFindings& findings);
std::size_t caseOnlyCount(const HealthFindings& findings);
void forEachLost(const HealthFindings& findings, const std::function<void(const LostFile&)>& each);
void forEachCaseOnly(const HealthFindings& findings,
                     const std::function<void(const CaseOnlyMatch&)>& each);

// Waits until `findings.sameFiles` is complete; raises what finding them threw.
void waitForSameFiles(const HealthFindings& findings);

// Puts every list of `findings` (not the spilled findings) in report order: by area, then record
// position; files of a directory by the directory's first area, then name.
void sortFindings(HealthFindings& findings);
// The same for the same files alone.
void sortSameFiles(std::vector<SameFile>& sameFiles);

}  // namespace dorantek
