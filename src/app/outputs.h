// The outputs beyond the classic lists that the command line asks for.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/registry.h"
#include "bbsdata/areascan.h"
#include "config/listconfig.h"
#include "platform/platform.h"
#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

// The files of each output `options` asks for, by its row.
using PlannedOutputs = std::vector<std::pair<const OptionRow*, std::vector<PlannedId>>>;

// Plans, in `publication`, every file and directory of the outputs `options`
// asks for, output by output in the order they are made.
PlannedOutputs planOutputs(Publication& publication, const Options& options,
                           const ListConfig& config, const AreaSet& areas);

// Every further output of `planned`, as one sink that tells each of them every
// event; null when none is asked for. Made once the publication has checked
// its plan; nothing is created until the run begins. `lists` are the classic
// lists' files.
std::unique_ptr<RunSink> makeOutputs(Platform& platform, Publication& publication,
                                     const Options& options, const ListConfig& config,
                                     const AreaSet& areas, const ListFiles& lists,
                                     const PlannedOutputs& planned);

}  // namespace dorantek
