// The body of a run: the classic lists and the further outputs, fed from one
// entry stream.
#pragma once

#include <memory>

#include "bbsdata/areascan.h"
#include "config/listconfig.h"
#include "lists/listrun.h"
#include "platform/platform.h"
#include "run/sink.h"

namespace dorantek {

struct CompileSettings {
  unsigned jobs = 1;           // look-up threads
  RunSink* outputs = nullptr;  // the further outputs, if any
};

// A run whose lists and outputs are complete: the lists closed and flushed to
// the disk, their new versions waiting to take their names (publish()). Dropped
// unpublished, every list stays as it was.
struct CompiledRun {
  ListTotals totals;
  std::unique_ptr<ClassicLists> lists;
};

// Opens the area database (message 1 when it cannot), writes the opening parts of
// the classic lists, streams every marked area to them and to the further
// outputs, ends the lists and then the outputs. Stops with messages 1 to 3,
// through ioFailureStop or at a keyboard break; the further outputs are told the
// run began only once the classic lists are opened, and its end only once they
// are complete and closed. While the lists wait for their names, a read or a
// look-up of a list's name sees its new version.
CompiledRun compileRun(Platform& platform, const ListConfig& config, const AreaSet& areas,
                       const CompileSettings& settings = {});

// compileRun, with the lists taking their names at its end. Returns the run's
// totals.
ListTotals compileLists(Platform& platform, const ListConfig& config, const AreaSet& areas,
                        const CompileSettings& settings = {});

}  // namespace dorantek
