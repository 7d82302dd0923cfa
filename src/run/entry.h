// The entry stream of a run: the values every output of the run is handed, in
// the order the lists have always been written.
//
// An entry is one record of one area's FILEAREA.<n>, what kind of line it makes
// and what the look-up of its file found. It is a plain value: it holds no
// reference into the state of whoever produced it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bbsdata/arearecord.h"
#include "bbsdata/filerecord.h"
#include "config/listconfig.h"
#include "core/dosstamp.h"
#include "platform/platform.h"

namespace dorantek {

// What one record is, in this order of tests: a blank line (no name, no
// description), an area comment (no name, at the top of the area or after a blank
// line), a continuation of the previous file's description (no name), a lost file
// (named but not on disk) or a file.
enum class EntryKind : std::uint8_t { kBlank, kComment, kContinuation, kLost, kFile };

// Counts never wrap: a sum too large for 64 bits stays at the largest value.
struct AreaTally {
  std::uint64_t fileCount = 0;   // files found on disk
  std::uint64_t kbTotal = 0;     // their kilobytes
  std::uint64_t newCount = 0;    // the new ones among them
  std::uint64_t newKbTotal = 0;  // their kilobytes
};

struct ListTotals {
  std::uint64_t totalFiles = 0;  // saturating, like the area tallies
  std::uint64_t totalKB = 0;
  // For the closing line on the console; the lists show none of these.
  std::uint64_t areasListed = 0;
  std::uint64_t lostFiles = 0;
  std::uint64_t newFiles = 0;
};

// What the classifier remembers from one record to the next within an area.
struct EntryState {
  bool afterBlank = true;   // at the top of the area or after a blank record
  bool lastWasNew = false;  // the last named record was a new file
};

// A listed area as its section begins.
struct AreaInfo {
  int number = 0;
  AreaRecord record;  // its name, path and level as decoded
};

// What the manifest of the previous run (--manifest) says of a named record.
enum class Arrival : std::uint8_t {
  kNone,       // no manifest is kept
  kRecorded,   // no previous manifest: recorded, not announced
  kArrived,    // no row in its area, or a row of a file never found: announced
  kUpdated,    // found before, now with another size or stamp: announced
  kUnchanged,  // found as it was (also after a night lost), or a file the run itself writes
  kLost,       // the look-up found nothing; the row keeps what was found before
};

struct FileHistory {
  Arrival arrival = Arrival::kNone;
  // The run that first found the file; none for a file never found.
  std::optional<Moment> firstFound;
  // kArrived: its place among the run's arrivals, from 1.
  std::uint64_t arrivalNumber = 0;
};

struct Entry {
  int area = 0;
  std::uint32_t position = 0;  // 1 for the first record of FILEAREA.<n>
  FileRecord record;
  EntryKind kind = EntryKind::kBlank;
  std::optional<FoundFile> found;  // kFile: the file on disk
  std::uint64_t kb = 0;            // kFile: its kilobytes as listed
  // kFile: newer than the window (only with the new-files list on);
  // kContinuation: continues the description of such a file.
  bool isNew = false;
  // kFile, kLost: with a manifest, what it says of the record (noted for the
  // outputs told on threads; see EntryNotes).
  FileHistory history{};
};

// What the run knows once the opening parts of the classic lists are written.
struct RunStart {
  const ListConfig* config = nullptr;
  DateTime today;
  DosStamp referenceStamp = 0;
  std::vector<std::string> headerLines;  // as copied into the all-files list
};

struct RunEnd {
  ListTotals totals;
  std::vector<std::string> footerLines;  // as copied into the all-files list
};

// True when `record` names a file, which is then looked up.
bool namesFile(const FileRecord& record);

// The DOS path a named record's file is looked up at: the area's path as stored,
// with no separator added, and the name without its padding.
std::string lookUpPath(std::string_view areaPath, const FileRecord& record);

// Decides what `entry` is from its record and `entry.found` (the look-up's
// answer; ignored for a record without a name), fills in its kind, kilobytes and
// newness, and moves `state` on. `newDays` 0 means no file is new.
void classifyEntry(Entry& entry, EntryState& state, DosStamp referenceStamp, int newDays);

// Counts `entry` into `tally` (files only).
void countEntry(const Entry& entry, AreaTally& tally);

// Kilobytes as listed: 1 below 1024 bytes, otherwise the size divided by 1024,
// rounded down.
std::uint64_t kilobytesOf(std::uint64_t size);

}  // namespace dorantek
