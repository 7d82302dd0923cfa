// One area's part of every list: headings, file lines and footer in the all-files
// and new-files lists, a summary row, a directory-list line and the progress
// display on the console.
#pragma once

#include <string_view>

#include "lists/entryline.h"
#include "lists/listrun.h"

namespace dorantek {

// Writes the section of area n, or nothing at all when the area is not listed.
// Stops only through ioFailureStop.
void writeAreaSection(ListRun& run, int n);

// The console display of area n: on a terminal it replaces the previous one on the
// progress line; elsewhere it stands on a line of its own. Control bytes of the
// name are shown as "?".
std::string areaProgressText(int n, std::string_view name, bool terminal);

// The summary row of an area: its start, written when the area begins, and the
// counts that end it, with CR LF.
std::string summaryRowStart(std::string_view name);
std::string summaryRowEnd(const AreaTally& tally);

}  // namespace dorantek
