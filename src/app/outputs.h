// The outputs beyond the classic lists that the command line asks for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "bbsdata/areascan.h"
#include "config/listconfig.h"
#include "platform/platform.h"
#include "run/sink.h"

namespace dorantek {

// Every further output `options` asks for, as one sink that tells each of them
// every event; null when none is asked for. Nothing is created until the run
// begins.
//
// First, before anything of the run is created, every file that these outputs
// would create, rename or remove (their temporary files among them) is compared
// with the run's inputs (`config`'s own files, the FILEAREA.<n> of `areas`), with
// the lists of `config` and with the files of the outputs before it, as the
// lists are compared when they are created. A clash stops the run there, with
// the console line "<file> is the same file as <what>." and error 5 at
// "create <output>", the output as the command line names it; the standard
// output ("-") and character devices clash with nothing.
std::unique_ptr<RunSink> makeOutputs(Platform& platform, const Options& options,
                                     const ListConfig& config, const AreaSet& areas);

// The temporary files that the outputs of `options` write before they take
// their names, each a host path or (`dos`) a DOS path.
struct TemporaryFile {
  std::string path;
  bool dos = false;
};
std::vector<TemporaryFile> temporaryFilesOf(const Options& options, const ListConfig& config);

}  // namespace dorantek
