// The record of a run's temporary files: the exact host path of each file the
// run may make before it publishes (and of each old version that may lie under
// such a name for a moment after), written to a hidden file in the board's
// directory and flushed to disk before any of them is made. A run killed before
// it removed them leaves the record behind, and the next run of the board,
// whatever its options, removes those files and nothing else.
//
// The names end with a NUL byte each, which no host path holds, after a first
// line that says what the file is.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dorantek {

// Removes the files that the record at `path` (left by a run that did not end)
// names, where each is still an ordinary file under a temporary name of a run,
// never through a link; then the record.
void removeRecordedLeftovers(FileSystem& fileSystem, std::string_view path);

// A new record at `path`, flushed with its directory; null where none can be
// made (a read-only directory): the run goes on without it.
std::unique_ptr<WritableFile> createRecord(FileSystem& fileSystem, std::string_view path);

// Adds `names` to the record `record` at `path` and flushes it. A failure
// leaves the record as it was.
void appendToRecord(FileSystem& fileSystem, WritableFile& record, std::string_view path,
                    const std::vector<std::string>& names);

// Whether `name` (a last component) has the form of a run's temporary name:
// ".dorantek-", sixteen hexadecimal digits, "-" and a number.
bool isTemporaryName(std::string_view name);

}  // namespace dorantek
