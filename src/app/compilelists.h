// The body of a run: the classic lists and the further outputs, fed from one
// entry stream.
#pragma once

#include "bbsdata/areascan.h"
#include "config/listconfig.h"
#include "platform/platform.h"
#include "run/sink.h"

namespace dorantek {

struct CompileSettings {
  unsigned jobs = 1;           // look-up threads
  RunSink* outputs = nullptr;  // the further outputs, if any
};

// Opens the area database (message 1 when it cannot), writes the opening parts of
// the classic lists, streams every marked area to them and to the further
// outputs, and ends the lists. Stops with messages 1 to 3, through ioFailureStop or
// at a keyboard break; the further outputs are told the run began only once the
// classic lists are opened, and its end only once they are complete. Returns the
// run's totals.
ListTotals compileLists(Platform& platform, const ListConfig& config, const AreaSet& areas,
                        const CompileSettings& settings = {});

}  // namespace dorantek
