// The entry stream: every marked area's records, looked up and classified, handed
// in order to the run's outputs, with the progress display on the console.
#pragma once

#include <string>
#include <string_view>

#include "bbsdata/arearecord.h"
#include "bbsdata/areascan.h"
#include "config/listconfig.h"
#include "run/sink.h"

namespace dorantek {

struct StreamSettings {
  const ListConfig& config;
  DosStamp referenceStamp = 0;
  unsigned jobs = 1;  // look-up threads
};

// For every marked area from 1 to 200 in ascending order: reads its record from
// `database`; an area that is not listed is handed to `sink` as left out and shows
// nowhere else; a listed one is shown on the console and handed to `sink` with
// every record of its FILEAREA.<n>. The console shows the "Filearea: " label
// first and ends the progress line last. Returns the run's totals. Stops through
// ioFailureStop (a record that cannot be read, a FILEAREA.<n> that cannot be
// opened or read), a keyboard break at a console output, or a stop of the sink.
ListTotals streamAreas(Platform& platform, AreaDatabase& database, const AreaSet& areas,
                       const StreamSettings& settings, RunSink& sink);

// The console display of area n: on a terminal it replaces the previous one on the
// progress line; elsewhere it is a line of its own, its line end included. Control
// bytes of the name are shown as "?".
std::string areaProgressText(int n, std::string_view name, bool terminal);

}  // namespace dorantek
