// The lines one entry gives in the all-files and new-files lists.
//
// A file line has 33 columns of fixed layout:
//   name (12) blank kilobytes (6, wider when longer) "k " MM-DD-YYYY mark (2)
// followed by the description. Continuation and lost lines put the description in
// column 34 as well; blank lines are empty and comments stand flush left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/dosstamp.h"
#include "publish/outputfile.h"
#include "run/entry.h"

namespace dorantek {

// Writes the line of `entry` to `allFiles` and, for a new file and a continuation
// of one, the same line to `newFiles` (null when the new-files list is off).
// `scratch` is reused for every line.
void writeEntryLines(const Entry& entry, OutputFile& allFiles, OutputFile* newFiles,
                     std::string& scratch);

// Appends the line of `entry` (with CR LF) to `out`. Returns true when the same
// line belongs in the new-files list as well: a new file and a continuation of one.
bool appendEntryLine(std::string& out, const Entry& entry);

// Appends the file line (with CR LF) for a file of `kb` kilobytes last written at
// `stamp`; `fileName` is the padded 12-byte name.
void appendFileLine(std::string& out, std::string_view fileName, std::uint64_t kb, DosStamp stamp,
                    bool isNew, std::string_view description);

}  // namespace dorantek
