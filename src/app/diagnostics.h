// The program's own console lines, beside the classic ones: each begins with
// "dorantek: " and never stands in for a classic line. They explain a stop on
// the host's terms, warn of drive letters no variable maps and close a
// completed run.
#pragma once

#include <string>

#include "config/listconfig.h"
#include "core/stop.h"
#include "platform/platform.h"
#include "run/entry.h"

namespace dorantek {

// The line that follows the classic message of `stop`, ended by "\n": what
// failed, on which host file (beside its DOS name) and why. Empty for a stop
// that needs none (a keyboard break, a code that writes no message).
std::string stopDetailLine(FileSystem& fileSystem, const Stop& stop);

// Writes one warning line (consoleWarn) for each drive letter that a path has
// used without a mapping since the last call.
void tellUnmappedDrives(Platform& platform);

// The closing line of a completed run, ended by "\n": areas listed, files found
// and their size, lost and new files, the host directories of the lists, and
// the number of `warnings` the run gave when it gave any.
std::string closingLine(FileSystem& fileSystem, const ListConfig& config, const ListTotals& totals,
                        std::size_t warnings);

// `value` in decimal with a comma between groups of three digits: "1,234,567".
std::string groupedDecimal(std::uint64_t value);

}  // namespace dorantek
