// The list run: frames the all-files and new-files lists with the sysop's header
// and footer and the compile date, writes the summary's head and totals and the
// directory list, and writes one area section for every discovered area.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bbsdata/arearecord.h"
#include "bbsdata/areascan.h"
#include "config/listconfig.h"
#include "core/dostextreader.h"
#include "lists/listwriter.h"
#include "platform/platform.h"

namespace dorantek {

struct ListTotals {
  std::uint64_t totalFiles = 0;  // saturating, like the area tallies
  std::uint64_t totalKB = 0;
};

// The four outputs. They stay open for the whole run; each is flushed where a
// section of it is complete.
struct ListFiles {
  std::unique_ptr<ListWriter> allFiles;
  std::unique_ptr<ListWriter> newFiles;  // null when the new-files list is off
  std::unique_ptr<ListWriter> summary;
  std::unique_ptr<ListWriter> directoryList;
};

// What an area section takes from the run.
struct ListRun {
  Platform& platform;
  const ListConfig& config;
  AreaDatabase& database;
  ListFiles& files;
  ListTotals& totals;
  DosStamp referenceStamp = 0;
};

// Writes all four outputs for the marked areas, 1 to 200 in ascending order.
// Stops with message 1 (no area database), 2 (no header) or 3 (no footer), or
// through ioFailureStop.
void compileLists(Platform& platform, const ListConfig& config, const AreaSet& areas);

// Closes the four outputs in the order they were created; a failed close ends
// the run (ioFailureStop, "close <path>").
void closeLists(ListFiles& files);

// Copies every line of `reader` (at most 255 bytes each) into `out`, each ended by
// CR LF, up to the end of the text or a Ctrl-Z.
void copyTextFile(DosTextReader& reader, ListWriter& out);

// The trailer line of the lists, without a line end.
std::string trailerLine();

}  // namespace dorantek
