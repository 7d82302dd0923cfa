// The body of a run: the classic lists and the further outputs, fed from one
// entry stream.
#pragma once

#include "bbsdata/areascan.h"
#include "config/listconfig.h"
#include "lists/listrun.h"
#include "platform/platform.h"
#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

struct CompileSettings {
  unsigned jobs = 1;           // look-up threads
  RunSink* outputs = nullptr;  // the further outputs, if any
};

// Plans in `publication` the inputs of a run of `config` over `areas`, which no
// file the run writes may be: Dorantek.cfg, Filearea.bbs, the FILEAREA.<n> of
// every area in `areas`, and the header and footer when they are named (the
// standard input is no file to overwrite).
void planInputs(Publication& publication, const ListConfig& config, const AreaSet& areas);

// Opens the area database (message 1 when it cannot), writes the opening parts of
// the classic lists into their files `lists` of `publication`, streams every
// marked area to them and to the further outputs, ends the lists and then the
// outputs. Stops with messages 1 to 3, through ioFailureStop or at a keyboard
// break; the further outputs are told the run began only once the classic lists
// are opened, and its end only once they are complete and closed. Returns the
// run's totals; the publication then publishes it.
ListTotals compileRun(Platform& platform, const ListConfig& config, const AreaSet& areas,
                      Publication& publication, const ListFiles& lists,
                      const CompileSettings& settings = {});

// A whole run of the classic lists alone: planned, checked, compiled and
// published. Returns the run's totals.
ListTotals compileLists(Platform& platform, const ListConfig& config, const AreaSet& areas,
                        const CompileSettings& settings = {});

}  // namespace dorantek
