// The lines one FILEAREA.<n> record gives in the all-files and new-files lists.
//
// A record is, in this order of tests: a blank line (no name, no description), an
// area comment (no name, at the top of the area or after a blank line), a
// continuation of the previous file's description (no name), a lost file (named
// but not on disk) or a file. A file line has 33 columns of fixed layout:
//   name (12) blank kilobytes (6, wider when longer) "k " MM-DD-YYYY mark (2)
// followed by the description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bbsdata/filerecord.h"
#include "core/dosstamp.h"
#include "lists/listwriter.h"
#include "platform/platform.h"

namespace dorantek {

// Counts never wrap: a sum too large for 64 bits stays at the largest value.
struct AreaTally {
  std::uint64_t fileCount = 0;   // files found on disk
  std::uint64_t kbTotal = 0;     // their kilobytes
  std::uint64_t newCount = 0;    // the new ones among them
  std::uint64_t newKbTotal = 0;  // their kilobytes
};

// What the classifier remembers from one record to the next within an area.
struct EntryState {
  bool afterBlank = true;   // at the top of the area or after a blank record
  bool lastWasNew = false;  // the last named record was a new file
};

enum class EntryKind { kBlank, kComment, kContinuation, kLost, kFile };

// Where the lines of one area go and what decides newness.
struct EntrySink {
  FileFinder& finder;
  ListWriter& allFiles;
  ListWriter* newFiles;  // null when the new-files list is off: then no file is new
  DosStamp referenceStamp = 0;
  int newDays = 0;
  std::string line;  // scratch, reused for every line
};

// Classifies `record`, looks up a named file in `path` (the area's path, used as
// the prefix of the name with no separator added), writes its line(s) and
// updates `state` and `tally`. Returns the kind it wrote.
EntryKind writeEntryLine(const FileRecord& record, std::string_view path, EntryState& state,
                         AreaTally& tally, EntrySink& sink);

// Kilobytes as listed: 1 below 1024 bytes, otherwise the size divided by 1024,
// rounded down.
std::uint64_t kilobytesOf(std::uint64_t size);

// Appends the file line (with CR LF) for a file of `kb` kilobytes last written at
// `stamp`; `fileName` is the padded 12-byte name.
void appendFileLine(std::string& out, std::string_view fileName, std::uint64_t kb, DosStamp stamp,
                    bool isNew, std::string_view description);

}  // namespace dorantek
